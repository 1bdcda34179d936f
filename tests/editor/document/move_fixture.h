#pragma once

#include "document_fixture.h"

#include "document/resolver_list.h"
#include "document/urdf_resolver.h"

#include "cell/calibration.h"

#include "editor/support/isolated_settings.h"
#include "editor/support/scripted_asker.h"

#include "rm/model/state.h"

#include <QUndoCommand>

#include <numbers>

namespace editor::testing {

inline Eigen::Isometry3d pose(const Eigen::Vector3d& translation, double angle, const Eigen::Vector3d& axis)
{
    Eigen::Isometry3d result = Eigen::Isometry3d::Identity();
    result.translate(translation);
    result.rotate(Eigen::AngleAxisd(angle, axis.normalized()));
    return result;
}

// The small arm of DocumentTest with a second top-level link "stand" (a
// calibration "cal" with measurement "m1" under it), real joint frames and
// non-zero joint values, and the resolver of a main window registered with
// the document. Questions go to the scripted asker.
class MoveTest : public DocumentTest
{
protected:
    MoveTest()
    {
        stand = new urdf::Link("stand");
        cal = add<urdf::Calibration>(stand, "cal");
        m1 = add<urdf::Measurement>(cal, "m1");
        addUndoably(world, 1, stand);
        stack().clear();
        m1->pose = pose({10, 20, 30}, 0.4, {1, 0, 0});
        j1->setOrigin(pose({0, 0, 300}, 0.2, {0, 1, 0}));
        j2->setOrigin(pose({0, 400, 0}, -0.5, {1, 0, 0}));
        baseVisual->setOrigin(pose({5, 6, 7}, 0.1, {0, 0, 1}));
        rm::State state = document->state();
        state.update();
        state.setJointPositions(j1->modelJoint(), Eigen::VectorXd::Constant(1, 0.7));
        state.setJointPositions(j2->modelJoint(), Eigen::VectorXd::Constant(1, -1.1));
        document->setState(state);
        document->resolvers().add(&resolver);
    }
    // As in a main window: the document (and its resolver list) goes first.
    ~MoveTest() override { document.reset(); }

    // World pose of a link in the document's present state.
    Eigen::Isometry3d at(const urdf::Link* link) const { return link->transform(document->state()); }
    Eigen::Isometry3d at(const urdf::Body* body) const
    {
        return at(static_cast<const urdf::Link*>(body->parent())) * body->origin();
    }

    // Appended in an undo step of its own.
    template <typename T>
    T* append(urdf::Element* parent, T* element)
    {
        return addUndoably(parent, static_cast<int>(parent->childCount()), element);
    }
    urdf::Joint* appendJoint(urdf::Element* parent, const std::string& name)
    {
        return append(parent, new urdf::Joint(name));
    }

    bool move(urdf::Element* element, urdf::Element* target, int row = -1, bool askRetain = true)
    {
        return document->moveElements({element}, target, row, askRetain);
    }

    // The text of the last undo step with the steps nested in it, in brackets.
    std::string lastStep() const
    {
        const QUndoCommand* step = document->undoStack()->command(document->undoStack()->count() - 1);
        return step ? stepText(step) : "<none>";
    }
    static std::string stepText(const QUndoCommand* step)
    {
        std::string text = step->text().toStdString();
        for (int i = 0; i < step->childCount(); ++i)
            text += (i == 0 ? " [" : ", ") + stepText(step->child(i));
        return text + (step->childCount() ? "]" : "");
    }

    // Every question so far, one a line.
    std::string asked() const { return answers.log.questions.join("\n").toStdString(); }
    // The buttons of the last link dialog, separated by "|".
    std::string offered() const
    {
        return answers.log.offered.isEmpty() ? "<none>" : answers.log.offered.back().join("|").toStdString();
    }

    // Removals read the model-reference policy from the settings.
    IsolatedSettings settings;
    ScriptedAnswers answers;
    UrdfResolver resolver;
    urdf::Link* stand = nullptr;
    urdf::Calibration* cal = nullptr;
    urdf::Measurement* m1 = nullptr;
};

// Two poses agree as the handlers require it (1e-12, relative).
inline ::testing::AssertionResult samePose(const Eigen::Isometry3d& expected, const Eigen::Isometry3d& actual)
{
    if (expected.matrix().isApprox(actual.matrix(), 1e-12))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "expected\n" << expected.matrix() << "\nactual\n" << actual.matrix();
}

} // namespace editor::testing
