/*
 * Drives a minimal item form over the Panda cell and checks what it reports: which signal an edit
 * raises, when the form counts as valid, and how its UUID is drawn and shown. The probe hands its
 * own widgets to the base form, and every test starts with a new probe and a new world. Signal
 * spies are made after construction, so the UUID drawn by the constructor is not in their counts.
 */
#include "editor/cell/description_worlds.h"
#include "support/qt_application.h"

#include "modelconfig/model_form.h"
#include "widgets/element_selector.h"
#include "widgets/multiple_element_selector.h"

#include <boost/uuid/entropy_error.hpp>

#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QVBoxLayout>
#include <QtTest/QTest>

#include <gtest/gtest.h>

namespace editor::testing {
namespace {

// The smallest item form: a name, a UUID, a required and an optional element
// field and an element list.
class ModelFormProbe : public ModelForm
{
public:
    // The member initialisers have created all widgets before this body runs. The UUID is drawn
    // last, once setup has been given the label that shows it.
    explicit ModelFormProbe(urdf::World* world)
    {
        auto* layout = new QVBoxLayout(this);
        for (QWidget* widget : std::initializer_list<QWidget*>{name, uuidLabel, required, optional, list, warning})
            layout->addWidget(widget);
        required->setRequired(true);
        warning->setVisible(false);
        setWarningLabel(warning);
        setup(this, name, uuidLabel, world);
        regenerateUuid();
    }
    using ModelForm::regenerateUuid;

    QLineEdit* name = new QLineEdit(this);
    QLabel* uuidLabel = new QLabel(this);
    ElementSelector* required = new ElementSelector(this);
    ElementSelector* optional = new ElementSelector(this);
    MultipleElementSelector* list = new MultipleElementSelector(this);
    QLabel* warning = new QLabel(this);
};

class ModelFormTest : public ::testing::Test
{
protected:
    // The comma operator starts the Qt application before the cell is loaded. The project is
    // declared before the form, so the form gets a living world and is destroyed before it.
    ModelFormTest() : project((rw::test::qtApplication(), urdf::testing::pandaCell())), form(project->world())
    {
        form.show();
    }

    std::unique_ptr<urdf::Project> project;
    ModelFormProbe form;
};

TEST_F(ModelFormTest, nameSignalsAtEveryKeystrokeAndChangeAtTheEnd)
{
    QSignalSpy names(&form, &ModelForm::nameChanged);
    QSignalSpy changes(&form, &ModelForm::changed);
    form.name->setFocus();
    QTest::keyClicks(form.name, QStringLiteral("abc"));
    // One signal for each key, carrying the text so far: "a", "ab", "abc".
    ASSERT_EQ(names.size(), 3);
    EXPECT_EQ(names.at(0).at(0).toString(), QStringLiteral("a"));
    EXPECT_EQ(names.at(2).at(0).toString(), QStringLiteral("abc"));
    EXPECT_EQ(changes.size(), 0);
    QTest::keyClick(form.name, Qt::Key_Return);
    EXPECT_EQ(changes.size(), 1);
}

TEST_F(ModelFormTest, elementFieldsAnnounceChanges)
{
    QSignalSpy changes(&form, &ModelForm::changed);
    form.optional->setText(QStringLiteral("panda_link1"));
    // Setting the text and confirming it must count as one change together, not two.
    form.optional->confirmCurrentText();
    EXPECT_EQ(changes.size(), 1);
    form.list->setNames({"panda_link2"});
    EXPECT_EQ(changes.size(), 2);
}

TEST_F(ModelFormTest, validityFollowsEveryElementField)
{
    EXPECT_FALSE(form.isValid()) << "the required field is empty";
    form.required->setCurrentName("panda_link0");
    EXPECT_TRUE(form.isValid());
    // An optional field may be empty, but a name in it must exist in the world.
    form.optional->setText(QStringLiteral("no_such_link"));
    EXPECT_FALSE(form.isValid());
    form.optional->clear();
    EXPECT_TRUE(form.isValid());
}

TEST_F(ModelFormTest, regeneratedUuidsAreFreshVersionFour)
{
    const QString first = form.uuidLabel->text();
    QSignalSpy changes(&form, &ModelForm::changed);
    form.regenerateUuid();
    const QString second = form.uuidLabel->text();
    EXPECT_EQ(changes.size(), 1);
    EXPECT_NE(first, second);
    for (const QString& text : {first, second}) {
        // 32 hex digits and 4 hyphens make 36. Index 14 (8+1+4+1) opens the third group and holds
        // the version; index 19 opens the fourth and holds the variant, which allows only 8, 9, a
        // or b.
        ASSERT_EQ(text.size(), 36);
        EXPECT_EQ(text, text.toLower());
        EXPECT_EQ(text.at(14), QLatin1Char('4'));
        EXPECT_TRUE(QStringLiteral("89ab").contains(text.at(19))) << text.toStdString();
    }
    EXPECT_EQ(ModelForm::formatUuid(form.uuid()), second);
}

TEST_F(ModelFormTest, failedUuidDrawKeepsTheUuidAndSaysWhy)
{
    const tamsor::Uuid before = form.uuid();
    // The exception must not leave regenerateUuid; its text has to reach the warning label
    // instead.
    form.setUuidSource([]() -> tamsor::Uuid { throw boost::uuids::entropy_error(5, "getrandom"); });
    QSignalSpy changes(&form, &ModelForm::changed);
    form.regenerateUuid();
    EXPECT_EQ(form.uuid(), before);
    EXPECT_EQ(changes.size(), 0);
    EXPECT_FALSE(form.warning->isHidden());
    EXPECT_TRUE(form.warning->text().contains(QStringLiteral("getrandom"))) << form.warning->text().toStdString();
}

} // namespace
} // namespace editor::testing
