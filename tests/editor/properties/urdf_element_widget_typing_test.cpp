// Values typed into the property pages key by key through the real widgets, on the UR5 cell with
// the jogging panel beside the property panel as in the main window: nothing reaches the cell
// before the value is finished, then one undo step takes it, and undo gives the pose back.

#include "editor/cell/tree_builders.h"
#include "editor/persistence/ur5_workcell.h"
#include "editor/properties/panda_page_fixture.h"

#include "properties/body_widget.h"
#include "properties/group_state_widget.h"
#include "properties/joint_editors.h"
#include "properties/joint_widget.h"
#include "properties/mimic_widget.h"
#include "view/robot_widget.h"
#include "widgets/expression_editor.h"
#include "widgets/vector_widget.h"

#include "cell/group_state.h"
#include "cell/mimic.h"

#include "rm/geometry/mesh.h"
#include "rm/geometry/shapes.h"
#include "rm/geometry/sub_mesh.h"
#include "rm/model/state.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QTest>

#include <functional>
#include <map>
#include <numbers>

namespace editor::testing {
namespace {

constexpr double oneDegree = std::numbers::pi / 180.0;

std::unique_ptr<rm::Mesh> typingTriangle()
{
    rm::SubMesh triangle;
    triangle.vertices = Eigen::Matrix3Xd(3, 3);
    triangle.vertices << 0, 10, 0, 0, 0, 10, 0, 0, 0;
    triangle.triangles.push_back({0, 1, 2});
    auto mesh = std::make_unique<rm::Mesh>();
    mesh->addSubMesh(std::move(triangle));
    mesh->setFilename("meshes/triangle.stl");
    return mesh;
}

// The UR5 cell with a rig beside the arm: a slide along a custom axis carrying a body of every
// shape the body page edits, and a mimic that makes the last wrist joint follow the elbow. The
// bodies go into bodies by shape.
std::unique_ptr<urdf::Project> typingCell(std::map<std::string, urdf::Element*>& bodies)
{
    using namespace urdf::testing;
    std::unique_ptr<urdf::Project> project = ur5Cell();
    urdf::World& world = *project->world();
    auto* rig = add<urdf::Link>(&world, "rig");
    urdf::Joint* slide = addJoint(rig, "slide", urdf::JointType::Prismatic);
    slide->setAxis(Eigen::Vector3d(0.0, 0.6, 0.8));
    slide->setLimits({-500.0, 500.0, 100.0, 1});
    auto* carriage = add<urdf::Link>(slide, "carriage");
    const auto body = [&](const char* name, std::int32_t kind, std::unique_ptr<rm::Shape> shape) {
        bodies[name] = urdf::testing::addBody(carriage, kind, std::move(shape));
    };
    body("box", urdf::Body::Collision, std::make_unique<rm::Box>(Eigen::Vector3d(100, 200, 300)));
    body("cylinder", urdf::Body::Collision, std::make_unique<rm::Cylinder>(20, 100));
    body("capsule", urdf::Body::Collision, std::make_unique<rm::Capsule>(20, 100));
    body("cone", urdf::Body::Collision, std::make_unique<rm::Cone>(20, 100));
    body("sphere", urdf::Body::Collision, std::make_unique<rm::Sphere>(40));
    body("plane", urdf::Body::Collision, std::make_unique<rm::Plane>(Eigen::Vector3d(0, 0, 1), 5));
    body("mesh", urdf::Body::Visual, typingTriangle());
    auto* mimic = add<urdf::Mimic>(findJointByName(&world, "wrist_3_joint"));
    // A name that starts no reserved word: no completion list opens while it is typed.
    mimic->setVariables({{findJointByName(&world, "elbow_joint"), "q"}});
    mimic->setExpression("q");
    return project;
}

// The property panel and the jogging panel side by side in an active window, over a document on
// the cell that open() makes, with a count of the robot's pose changes.
class TypingTest : public ::testing::Test
{
public:
    TypingTest()
    {
        tamsor::registerIconThemes();
        auto* layout = new QHBoxLayout(&window);
        layout->addWidget(panel);
        layout->addWidget(jog);
        window.resize(900, 800);
    }
    ~TypingTest() override { close(); }

    // A new document on the cell, its elbow jogged to 45 degrees.
    void open()
    {
        close();
        bodies.clear();
        document = std::make_unique<Document>(typingCell(bodies));
        setCurrentDocument(document.get());
        panel->setDocument(document.get());
        jog->setDocument(document.get());
        QObject::connect(document.get(), &Document::stateChanged, &window, [this] {
            // Eigen compares vectors of one size only; a first pose or a joint more is a change.
            const Eigen::VectorXd& positions = document->state().positions;
            if (positions.size() != lastPositions.size() || positions != lastPositions) {
                lastPositions = positions;
                ++poseChanges;
            }
        });
        jogTo("elbow_joint", 45 * oneDegree);
    }
    void close()
    {
        panel->setDocument(nullptr);
        jog->setDocument(nullptr);
        setCurrentDocument(nullptr);
        document.reset();
    }

    urdf::World& world() { return *document->project()->world(); }
    QUndoStack& stack() { return *document->undoStack(); }
    template <typename T = urdf::Element>
    T* named(const std::string& name)
    {
        if (urdf::Element* element = urdf::findByName(&world(), name))
            return dynamic_cast<T*>(element);
        ADD_FAILURE() << "no element " << name;
        return nullptr;
    }
    template <typename T>
    const T& shape(const char* body)
    {
        return static_cast<const T&>(*static_cast<urdf::Body*>(bodies.at(body))->shape());
    }
    double position(const std::string& joint)
    {
        return document->state().jointPositions(named<urdf::Joint>(joint)->modelJoint())[0];
    }
    void jogTo(const std::string& joint, double value)
    {
        rm::State state = document->state();
        state.setJointPositions(named<urdf::Joint>(joint)->modelJoint(), Eigen::VectorXd::Constant(1, value));
        document->setState(state);
    }
    QWidget* select(urdf::Element* element)
    {
        document->viewState().setSelection({});
        document->viewState().setSelection({element});
        QApplication::processEvents();
        return panel->stack().currentPage();
    }
    // From here on only changes count.
    void startCounting()
    {
        lastPositions = document->state().positions;
        poseChanges = 0;
    }
    bool showActive()
    {
        window.show();
        window.activateWindow();
        return QTest::qWaitForWindowActive(&window);
    }

    QApplication& application = rw::test::qtApplication();
    ScopedDisplayUnits units{tamsor::LengthUnit::Millimetre, tamsor::AngleUnit::Degree};
    IsolatedSettings settings;
    ScriptedAnswers answers;
    ScopedElementPages pages;
    std::unique_ptr<Document> document;
    std::map<std::string, urdf::Element*> bodies;
    QWidget window;
    PropertyWidget* panel = new PropertyWidget(&window);
    RobotWidget* jog = new RobotWidget(&window);
    Eigen::VectorXd lastPositions;
    int poseChanges = 0;
};

bool closeTo(double value, double expected)
{
    return std::abs(value - expected) < 1e-9;
}

// The shown one: a replaced shape page waits for the event loop to delete it.
QDoubleSpinBox* spinNamed(QWidget* page, const char* name)
{
    for (QDoubleSpinBox* box : page->findChildren<QDoubleSpinBox*>(QString::fromLatin1(name)))
        if (box->isVisible())
            return box;
    return nullptr;
}

QWidget* limitBox(QWidget* page, QDoubleSpinBox* (JointLimitsWidget::*box)() const)
{
    auto* jointPage = qobject_cast<JointWidget*>(page);
    return jointPage ? (jointPage->limitsEditor()->*box)() : nullptr;
}

// One field of one page: what to select, where to type, and what the finished value does.
struct TypedField
{
    const char* name;
    std::function<urdf::Element*(TypingTest&)> element;
    std::function<QWidget*(QWidget* page, TypingTest&)> field;
    QString typed;
    QString undoText;
    // The finished value reached the cell.
    std::function<bool(TypingTest&)> reached;
    // The robot's pose changes the finished value makes.
    int poseChanges = 0;
};

std::function<urdf::Element*(TypingTest&)> elementNamed(const char* name)
{
    return [name](TypingTest& test) { return test.named(name); };
}

std::function<urdf::Element*(TypingTest&)> bodyShaped(const char* shape)
{
    return [shape](TypingTest& test) { return test.bodies.at(shape); };
}

const std::vector<TypedField>& typedFields()
{
    static const std::vector<TypedField> fields{
        {"joint maximum above the pose", elementNamed("elbow_joint"),
         [](QWidget* page, TypingTest&) { return limitBox(page, &JointLimitsWidget::maximumBox); }, "90",
         "Modify Joint Limits",
         [](TypingTest& t) {
             return closeTo(t.named<urdf::Joint>("elbow_joint")->limits().upper, 90 * oneDegree)
                    && closeTo(t.position("elbow_joint"), 45 * oneDegree);
         },
         0},
        {"joint maximum below the pose", elementNamed("elbow_joint"),
         [](QWidget* page, TypingTest&) { return limitBox(page, &JointLimitsWidget::maximumBox); }, "30",
         "Modify Joint Limits",
         [](TypingTest& t) {
             return closeTo(t.named<urdf::Joint>("elbow_joint")->limits().upper, 30 * oneDegree)
                    && closeTo(t.position("elbow_joint"), 30 * oneDegree);
         },
         1},
        {"joint minimum above the pose", elementNamed("elbow_joint"),
         [](QWidget* page, TypingTest&) { return limitBox(page, &JointLimitsWidget::minimumBox); }, "60",
         "Modify Joint Limits",
         [](TypingTest& t) {
             return closeTo(t.named<urdf::Joint>("elbow_joint")->limits().lower, 60 * oneDegree)
                    && closeTo(t.position("elbow_joint"), 60 * oneDegree);
         },
         1},
        {"joint velocity", elementNamed("elbow_joint"),
         [](QWidget* page, TypingTest&) { return limitBox(page, &JointLimitsWidget::velocityBox); }, "120",
         "Modify Joint Limits",
         [](TypingTest& t) { return closeTo(t.named<urdf::Joint>("elbow_joint")->limits().velocity, 120 * oneDegree); },
         0},
        {"custom joint axis", elementNamed("slide"),
         [](QWidget* page, TypingTest&) -> QWidget* {
             auto* jointPage = qobject_cast<JointWidget*>(page);
             if (!jointPage)
                 return nullptr;
             const auto boxes = jointPage->axisEditor()->vectorEditor()->findChildren<QDoubleSpinBox*>();
             return boxes.isEmpty() ? nullptr : boxes.front();
         },
         "0.75", "Set Joint Axis",
         [](TypingTest& t) {
             return t.named<urdf::Joint>("slide")->axis().isApprox(Eigen::Vector3d(0.75, 0.6, 0.8).normalized(), 1e-9);
         },
         0},
        {"element name", elementNamed("elbow_joint"),
         [](QWidget* page, TypingTest&) { return page->findChild<QLineEdit*>(QStringLiteral("nameEdit")); }, "elbow",
         "Set Name", [](TypingTest& t) { return urdf::findByName(&t.world(), "elbow") != nullptr; }, 0},
        {"box size", bodyShaped("box"), [](QWidget* page, TypingTest&) { return spinNamed(page, "xSize"); }, "250",
         "Set Body Shape", [](TypingTest& t) { return t.shape<rm::Box>("box").size.x() == 250.0; }, 0},
        {"cylinder length", bodyShaped("cylinder"),
         [](QWidget* page, TypingTest&) { return spinNamed(page, "lengthBox"); }, "140", "Set Body Shape",
         [](TypingTest& t) { return t.shape<rm::Cylinder>("cylinder").length == 140.0; }, 0},
        {"capsule radius", bodyShaped("capsule"),
         [](QWidget* page, TypingTest&) { return spinNamed(page, "radiusBox"); }, "35", "Set Body Shape",
         [](TypingTest& t) { return t.shape<rm::Capsule>("capsule").radius == 35.0; }, 0},
        {"cone length", bodyShaped("cone"), [](QWidget* page, TypingTest&) { return spinNamed(page, "length"); }, "125",
         "Set Body Shape", [](TypingTest& t) { return t.shape<rm::Cone>("cone").length == 125.0; }, 0},
        {"sphere radius", bodyShaped("sphere"), [](QWidget* page, TypingTest&) { return spinNamed(page, "radiusBox"); },
         "75", "Set Body Shape", [](TypingTest& t) { return t.shape<rm::Sphere>("sphere").radius == 75.0; }, 0},
        {"plane distance", bodyShaped("plane"), [](QWidget* page, TypingTest&) { return spinNamed(page, "distBox"); },
         "15", "Set Body Shape", [](TypingTest& t) { return t.shape<rm::Plane>("plane").offset == 15.0; }, 0},
        // The body's mesh takes the scale into its vertices.
        {"mesh scale", bodyShaped("mesh"), [](QWidget* page, TypingTest&) { return spinNamed(page, "scaleBox"); },
         "2.5", "Set Body Shape",
         [](TypingTest& t) {
             return t.shape<rm::Mesh>("mesh").boundingBox().max().isApprox(Eigen::Vector3d(25, 25, 0));
         },
         0},
        {"group state joint value", elementNamed("home"),
         [](QWidget* page, TypingTest& t) -> QWidget* {
             auto* statePage = qobject_cast<GroupStateWidget*>(page);
             JointValueWidget* row = statePage ? statePage->valueWidget(t.named<urdf::Joint>("elbow_joint")) : nullptr;
             return row ? row->spinBox() : nullptr;
         },
         "30", "Set Group State Joint Value",
         [](TypingTest& t) {
             return closeTo(t.named<urdf::GroupState>("home")->value(t.named<urdf::Joint>("elbow_joint")),
                            30 * oneDegree)
                    && closeTo(t.position("elbow_joint"), 30 * oneDegree);
         },
         1},
        {"mimic expression",
         [](TypingTest& t) -> urdf::Element* { return t.named<urdf::Joint>("wrist_3_joint")->mimic(); },
         [](QWidget* page, TypingTest&) -> QWidget* {
             auto* mimicPage = qobject_cast<MimicWidget*>(page);
             return mimicPage ? mimicPage->expressionEditor() : nullptr;
         },
         "q/2", "Set Mimic Expression",
         [](TypingTest& t) { return closeTo(t.position("wrist_3_joint"), 22.5 * oneDegree); }, 1},
    };
    return fields;
}

void selectFieldText(QWidget* field)
{
    if (auto* box = qobject_cast<QAbstractSpinBox*>(field))
        box->selectAll();
    else if (auto* edit = qobject_cast<QLineEdit*>(field))
        edit->selectAll();
}

// Types the field's value key by key, finishes it with the key and undoes the step it made.
void typeAndUndo(TypingTest& test, const TypedField& field, Qt::Key finish)
{
    test.open();
    QWidget* page = test.select(field.element(test));
    ASSERT_NE(page, nullptr);
    QWidget* box = field.field(page, test);
    ASSERT_NE(box, nullptr);
    ASSERT_TRUE(box->isVisible());
    box->setFocus(Qt::OtherFocusReason);
    QApplication::processEvents();
    ASSERT_TRUE(box->hasFocus());
    selectFieldText(box);
    const Eigen::VectorXd before = test.document->state().positions;
    const int steps = test.stack().count();
    test.startCounting();
    QString typed;
    for (const QChar key : field.typed) {
        typed += key;
        QTest::keyClicks(box, QString(key));
        EXPECT_EQ(test.stack().count(), steps) << "after " << typed.toStdString();
        EXPECT_EQ(test.poseChanges, 0) << "after " << typed.toStdString();
    }
    QTest::keyClick(box, finish);
    QApplication::processEvents();
    ASSERT_EQ(test.stack().count(), steps + 1);
    EXPECT_EQ(test.stack().text(steps), field.undoText);
    EXPECT_TRUE(field.reached(test));
    EXPECT_EQ(test.poseChanges, field.poseChanges);

    test.stack().undo();
    QApplication::processEvents();
    ASSERT_EQ(test.document->state().positions.size(), before.size());
    EXPECT_TRUE(test.document->state().positions.isApprox(before, 1e-12))
        << test.document->state().positions.transpose() / oneDegree << "\nwas\n"
        << before.transpose() / oneDegree;
}

// Every field, digit by digit, finished with Return and by leaving the field with Tab.
TEST_F(TypingTest, eachTypedValueIsOneUndoStepOnceFinishedAndUndoGivesThePoseBack)
{
    ASSERT_TRUE(showActive());
    for (const TypedField& field : typedFields()) {
        for (const Qt::Key finish : {Qt::Key_Return, Qt::Key_Tab}) {
            SCOPED_TRACE(std::string(field.name) + (finish == Qt::Key_Return ? ", Return" : ", Tab"));
            typeAndUndo(*this, field, finish);
        }
    }
}

// A minimum above the maximum (no position meets it) typed on a joint at its maximum: the finished
// value is one step, nothing moves on the way, and its undo leaves the joint where it was.
TEST_F(TypingTest, aMinimumAboveTheMaximumIsOneStepAndItsUndoGivesThePoseBack)
{
    ASSERT_TRUE(showActive());
    {
        const double start = 180.0;
        open();
        jogTo("elbow_joint", start * oneDegree);
        auto* jointPage = dynamic_cast<JointWidget*>(select(named("elbow_joint")));
        ASSERT_NE(jointPage, nullptr);
        QDoubleSpinBox* minimum = jointPage->limitsEditor()->minimumBox();
        minimum->setFocus(Qt::OtherFocusReason);
        minimum->selectAll();
        startCounting();
        QTest::keyClicks(minimum, QStringLiteral("185"));
        EXPECT_EQ(stack().count(), 0);
        EXPECT_EQ(poseChanges, 0);
        EXPECT_FALSE(minimum->toolTip().isEmpty()) << "marked while typed";
        QTest::keyClick(minimum, Qt::Key_Return);
        ASSERT_EQ(stack().count(), 1);
        EXPECT_TRUE(closeTo(named<urdf::Joint>("elbow_joint")->limits().lower, 185 * oneDegree));
        stack().undo();
        QApplication::processEvents();
        EXPECT_TRUE(closeTo(named<urdf::Joint>("elbow_joint")->limits().lower, -180 * oneDegree));
        EXPECT_NEAR(position("elbow_joint") / oneDegree, start, 1e-9);
    }
}

QString fieldText(const QWidget* field)
{
    if (const auto* box = qobject_cast<const QAbstractSpinBox*>(field))
        return box->text();
    if (const auto* edit = qobject_cast<const QLineEdit*>(field))
        return edit->text();
    return {};
}

// Escape in every typed field of the pages (numbers, the name, the mimic expression) and in the jog
// row takes the typing back,
// and leaving the field with Tab afterwards changes nothing: no undo step, no pose change, the cell
// as it was. A minimum typed above the maximum loses its mark with it. Before, Escape kept the typed
// text, and leaving the field applied it.
TEST_F(TypingTest, escapeTakesATypedValueBackAndLeavingTheFieldThenChangesNothing)
{
    ASSERT_TRUE(showActive());
    const auto takeBack = [this](QWidget* box, const QString& typed) {
        box->setFocus(Qt::OtherFocusReason);
        QApplication::processEvents();
        ASSERT_TRUE(box->hasFocus());
        selectFieldText(box);
        const QString shown = fieldText(box);
        const int steps = stack().count();
        startCounting();
        QTest::keyClicks(box, typed);
        ASSERT_NE(fieldText(box), shown);
        QTest::keyClick(box, Qt::Key_Escape);
        EXPECT_EQ(fieldText(box), shown);
        QTest::keyClick(box, Qt::Key_Tab);
        QApplication::processEvents();
        EXPECT_EQ(stack().count(), steps);
        EXPECT_EQ(poseChanges, 0);
    };
    for (const TypedField& field : typedFields()) {
        open();
        QWidget* page = select(field.element(*this));
        ASSERT_NE(page, nullptr);
        QWidget* box = field.field(page, *this);
        ASSERT_NE(box, nullptr);
        SCOPED_TRACE(field.name);
        takeBack(box, field.typed);
        EXPECT_FALSE(field.reached(*this));
    }

    open();
    {
        SCOPED_TRACE("jog row");
        QDoubleSpinBox* row = jog->rows().at(named<urdf::Joint>("elbow_joint")).spinBox;
        takeBack(row, QStringLiteral("90"));
        EXPECT_TRUE(closeTo(position("elbow_joint"), 45 * oneDegree));
    }
    {
        SCOPED_TRACE("a minimum above the maximum");
        auto* jointPage = dynamic_cast<JointWidget*>(select(named("elbow_joint")));
        ASSERT_NE(jointPage, nullptr);
        QDoubleSpinBox* minimum = jointPage->limitsEditor()->minimumBox();
        minimum->setFocus(Qt::OtherFocusReason);
        minimum->selectAll();
        QTest::keyClicks(minimum, QStringLiteral("185"));
        EXPECT_FALSE(minimum->toolTip().isEmpty());
        QTest::keyClick(minimum, Qt::Key_Escape);
        EXPECT_TRUE(minimum->toolTip().isEmpty()) << "the mark goes with the typing";
        EXPECT_FALSE(jointPage->limitsEditor()->limitsInverted());
    }
}

// A page made anew by an edit of its own (the body page's shape page after a switch of the shape
// type) takes typed values once finished as well.
TEST_F(TypingTest, aShapePageMadeByASwitchOfTypeTakesTypedValuesOnceFinished)
{
    ASSERT_TRUE(showActive());
    open();
    auto* bodyPage = dynamic_cast<BodyWidget*>(select(bodies.at("box")));
    ASSERT_NE(bodyPage, nullptr);
    bodyPage->shapeTypeBox()->setCurrentIndex(bodyPage->shapeTypeBox()->findData(rm::ShapeType::Cylinder));
    ASSERT_EQ(stack().count(), 1);
    QApplication::processEvents();
    QDoubleSpinBox* length = spinNamed(bodyPage, "lengthBox");
    ASSERT_NE(length, nullptr);
    length->setFocus(Qt::OtherFocusReason);
    length->selectAll();
    QTest::keyClicks(length, QStringLiteral("140"));
    EXPECT_EQ(stack().count(), 1);
    QTest::keyClick(length, Qt::Key_Return);
    ASSERT_EQ(stack().count(), 2);
    EXPECT_EQ(stack().text(1), "Set Body Shape");
    EXPECT_EQ(shape<rm::Cylinder>("box").length, 140.0);
}

} // namespace
} // namespace editor::testing
