/*
 * Gives page tests a live setup: selecting elements through the document makes the panel show a
 * page, which a test fetches by type and edits. Results are read back from the world, the undo
 * stack or the robot's state. The document is both the current one and the panel's, and both ties
 * are cut before it is destroyed.
 */
#pragma once

// A document on the Panda cell with the element pages registered and a
// property panel over it, and a scope that sets the display units.

#include "editor/cell/description_worlds.h"
#include "editor/properties/property_fixture.h"

#include "cell/element.h"
#include "cell/tree_queries.h"

#include "units/units.h"

namespace editor::testing {

// Sets the display units for its lifetime.
class ScopedDisplayUnits
{
public:
    // The initialisers read the units in force before the body replaces them, so the destructor
    // can put them back. Nested scopes unwind in order.
    ScopedDisplayUnits(tamsor::LengthUnit length, tamsor::AngleUnit angle)
        : length_(tamsor::lengthUnit()), angle_(tamsor::angleUnit())
    {
        tamsor::setLengthUnit(length);
        tamsor::setAngleUnit(angle);
    }
    ~ScopedDisplayUnits()
    {
        tamsor::setLengthUnit(length_);
        tamsor::setAngleUnit(angle_);
    }
    ScopedDisplayUnits(const ScopedDisplayUnits&) = delete;
    ScopedDisplayUnits& operator=(const ScopedDisplayUnits&) = delete;

private:
    tamsor::LengthUnit length_;
    tamsor::AngleUnit angle_;
};

class PandaPageTest : public ::testing::Test
{
protected:
    PandaPageTest()
    {
        tamsor::registerIconThemes();
        document = std::make_unique<Document>(urdf::testing::pandaCell());
        setCurrentDocument(document.get());
        panel.setDocument(document.get());
    }
    ~PandaPageTest() override
    {
        // The panel is a member and outlives this body, so it must let go of the document before
        // the reset.
        panel.setDocument(nullptr);
        setCurrentDocument(nullptr);
        document.reset();
    }

    urdf::World& world() { return *document->project()->world(); }
    QUndoStack& stack() { return *document->undoStack(); }
    template <typename T = urdf::Element>
    T* named(const std::string& name)
    {
        // A missing name is recorded as a failure. An element of another type gives null without
        // one.
        if (urdf::Element* element = urdf::findByName(&world(), name))
            return dynamic_cast<T*>(element);
        ADD_FAILURE() << "no element " << name;
        return nullptr;
    }
    void select(const QList<tamsor::ProjectItem*>& items)
    {
        // Clearing first makes the next call a change even when the same items were already
        // selected.
        document->viewState().setSelection({});
        document->viewState().setSelection(items);
    }
    template <typename Page>
    Page* page()
    {
        return dynamic_cast<Page*>(panel.stack().currentPage());
    }
    // Reads the joint's first position only, so the joint must have at least one.
    double position(const urdf::Joint* joint) { return document->state().jointPositions(joint->modelJoint())[0]; }

    // First: every widget member needs the application.
    QApplication& application = rw::test::qtApplication();
    IsolatedSettings settings;
    ScriptedAnswers answers;
    ScopedElementPages pages;
    std::unique_ptr<Document> document;
    PropertyWidget panel;
};

} // namespace editor::testing
