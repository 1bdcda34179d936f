// Write into Package: a cell imported from a ROS package and saved into it
// again changes the user's URDF and SRDF only where the cell was edited. A
// sweep over the shared descriptions and hand-written fixtures (comments, a
// commented-out group, odd indentation, numbers such as "0." and "2.6e-1",
// tabs and "\r\n"): an unedited save changes no file of the package; moving a
// joint, deleting a group and adding a state change only those elements'
// lines (checked with the real diff), keep every other element, attribute,
// comment and number, and leave check_urdf and catkin_lint as satisfied as
// before.

#include "ros/ros_package_serialiser.h"

#include "editor/ros/fake_ros_installation.h"
#include "editor/support/description_fixtures.h"
#include "editor/support/description_paths.h"
#include "editor/support/hand_written_packages.h"
#include "editor/support/installed_tools.h"
#include "editor/support/number_lists.h"
#include "editor/support/test_files.h"

#include "../../rm/io/description_test_support.h"
#include "support/qt_application.h"

#include "cell/group.h"
#include "cell/group_state.h"
#include "cell/joint.h"
#include "cell/link.h"
#include "cell/project.h"
#include "cell/project_errors.h"
#include "cell/tree_queries.h"
#include "cell/world.h"
#include "document/document.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace editor {
namespace {

using PackageFiles = std::map<QString, QByteArray>;

using testing::changedFiles;

using testing::ToolRun;

// The lines that the real diff reports as gone from before and new in after.
struct DiffLines
{
    // Counted from 1 in the numbering of before, while added counts in the numbering of after. The
    // two sets can't be compared with each other, so callers hold removed against ranges from the
    // old text and added against ranges from the new.
    std::set<int> removed;
    std::set<int> added;
};

// Both texts go into a temporary folder that goes away on return, and the result comes from the
// command lines of diff's plain output. Those carry only ranges, so the text of the changed lines
// is never looked at here.
DiffLines diffLines(const QByteArray& before, const QByteArray& after)
{
    QTemporaryDir folder;
    const QString left = folder.filePath(QStringLiteral("before"));
    const QString right = folder.filePath(QStringLiteral("after"));
    testing::FakeRosInstallation::writeFile(left, before);
    testing::FakeRosInstallation::writeFile(right, after);
    const ToolRun diff = testing::runInstalledTool(QStringLiteral("diff"), {left, right});
    // diff exits with 0 for equal files, 1 for different ones and 2 for trouble, so both ordinary
    // outcomes pass and only a failed run is reported.
    EXPECT_LE(diff.exitCode, 1) << diff.output.toStdString();
    DiffLines lines;
    static const QRegularExpression command(QStringLiteral("^(\\d+)(?:,(\\d+))?([acd])(\\d+)(?:,(\\d+))?$"));
    for (const QString& line : diff.output.split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch match = command.match(line);
        if (!match.hasMatch())
            continue;
        const int leftFirst = match.captured(1).toInt();
        const int leftLast = match.captured(2).isEmpty() ? leftFirst : match.captured(2).toInt();
        const int rightFirst = match.captured(4).toInt();
        const int rightLast = match.captured(5).isEmpty() ? rightFirst : match.captured(5).toInt();
        // For an "a" command the left number is the line after which text was put in, not a line
        // that went: "5a6,7" adds 6 and 7 and removes nothing. The right number of a "d" command
        // is such a position too, hence the second test.
        if (match.captured(3) != QLatin1String("a"))
            for (int i = leftFirst; i <= leftLast; ++i)
                lines.removed.insert(i);
        if (match.captured(3) != QLatin1String("d"))
            for (int i = rightFirst; i <= rightLast; ++i)
                lines.added.insert(i);
    }
    return lines;
}

// A description read as entries: each element and attribute at a path where
// an element is told from its siblings by its name (or link, or the links of
// a pair, or the name and group of a state), else by its place among its kind;
// its lines; and the counts of elements, attributes and comments.
struct DescriptionEntries
{
    // A multimap, because two elements may share a path, for instance when a pair is given twice.
    // An element's own entry has an empty value; an attribute's entry holds its text.
    std::multimap<std::string, std::string> values;   // "path" and "path@attribute"
    // One range for each path: when a path occurs again, the later element's lines replace the
    // earlier ones.
    std::map<std::string, std::pair<int, int>> lines; // first and last line of each element path
    std::map<std::string, int> counts;                // element, element@attribute, and "<!--"
    std::vector<int> commentLines;                    // where each comment ends
};

// Walks the document once with two stacks. path holds the open elements' names and identities;
// places holds, for each open element, how many unidentified children of each tag it has had.
// places is always one deeper than path, since its bottom entry counts at the top of the document.
DescriptionEntries descriptionEntries(const QByteArray& document)
{
    DescriptionEntries entries;
    QXmlStreamReader reader(document);
    std::vector<std::string> path;
    std::vector<std::map<std::string, int>> places{{}};
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isComment()) {
            ++entries.counts["<!--"];
            entries.commentLines.push_back(int(reader.lineNumber()));
        } else if (reader.isStartElement()) {
            const QString tag = reader.name().toString();
            std::string id = testing::descriptionIdentity(reader.attributes(), tag);
            // The counter belongs to the parent and the tag, and starts at 0: the second collision
            // without an identity under one link is "collision#1", and a joint's origin is
            // "origin#0". Children with an identity use up no number, so adding a named one leaves
            // the others' paths as they were.
            if (id.empty())
                id = "#" + std::to_string(places.back()[tag.toStdString()]++);
            path.push_back(tag.toStdString() + id);
            // Pushed only after the identity was made, since until then places.back() has to be
            // the parent's counters.
            places.emplace_back();
            std::string here;
            for (const std::string& part : path)
                here += "/" + part;
            ++entries.counts[tag.toStdString()];
            entries.values.emplace(here, std::string());
            // Both ends start as the line the reader has reached. The end tag moves the second one
            // on; an element closed with "/>" gets its end event as well, so an element on one
            // line ends with two equal numbers.
            entries.lines[here] = {int(reader.lineNumber()), int(reader.lineNumber())};
            for (const QXmlStreamAttribute& attribute : reader.attributes()) {
                const std::string name = attribute.qualifiedName().toString().toStdString();
                ++entries.counts[tag.toStdString() + "@" + name];
                entries.values.emplace(here + "@" + name, attribute.value().toString().toStdString());
            }
        } else if (reader.isEndElement()) {
            // The path is put together again before the pop, so that it is the same key the start
            // tag made.
            std::string here;
            for (const std::string& part : path)
                here += "/" + part;
            entries.lines[here].second = int(reader.lineNumber());
            path.pop_back();
            places.pop_back();
        }
    }
    // A syntax error also ends the loop, with the entries read so far. This makes the test fail
    // instead of comparing half a document unnoticed.
    EXPECT_FALSE(reader.hasError()) << reader.errorString().toStdString();
    return entries;
}

// Whether the key is one of the paths, or an element or attribute below one.
bool isBelow(const std::string& key, const std::set<std::string>& paths)
{
    // A prefix counts only if it ends where a path part ends: "/a/origin#1" covers
    // "/a/origin#1@xyz" but not "/a/origin#10". A path that itself names an attribute covers just
    // that attribute. With no paths the answer is false.
    return std::any_of(paths.begin(), paths.end(), [&](const std::string& path) {
        return key.compare(0, path.size(), path) == 0
               && (key.size() == path.size() || key[path.size()] == '/' || key[path.size()] == '@');
    });
}

// The entries of before that after lacks or holds with another value, leaving
// out those below the given paths.
std::vector<std::string> lostEntries(const DescriptionEntries& before, const DescriptionEntries& after,
                                     const std::set<std::string>& except = {})
{
    // Looks in one direction only: what after has in addition goes unreported, as does one of two
    // equal entries under the same key going away. Callers that must rule these out compare the
    // counts too.
    std::vector<std::string> lost;
    for (const auto& [key, value] : before.values) {
        if (isBelow(key, except))
            continue;
        const auto [first, last] = after.values.equal_range(key);
        // The values are compared by sameNumbers and not as text; where the exact spelling
        // matters, the tests compare the bytes or the diff instead.
        if (std::none_of(first, last, [&](const auto& entry) { return testing::sameNumbers(entry.second, value); }))
            lost.push_back(key + "=" + value);
    }
    return lost;
}

// What a key of DescriptionEntries::values counts as: "kind" or "kind@attribute".
std::string entryKind(const std::string& key)
{
    // For "/robot[r]/link[base]/visual#0/origin#0@xyz" the last slash stands before "origin", the
    // kind ends at "#", and the result is "origin@xyz". An element's key has no "@" after its last
    // slash and gives the bare kind. The results have to match the keys made for
    // DescriptionEntries::counts.
    const std::size_t slash = key.rfind('/');
    const std::size_t at = key.find('@', slash);
    const std::size_t end = key.find_first_of("[#@", slash);
    const std::string kind = key.substr(slash + 1, end - slash - 1);
    return at == std::string::npos ? kind : kind + key.substr(at);
}

// Ranges include both ends, and each line may lie in a different one. An empty set of lines is
// within anything, so a caller that needs a change to have happened has to check for that
// separately.
bool within(const std::set<int>& lines, const std::vector<std::pair<int, int>>& ranges)
{
    return std::all_of(lines.begin(), lines.end(), [&](int line) {
        return std::any_of(ranges.begin(), ranges.end(),
                           [&](const auto& range) { return line >= range.first && line <= range.second; });
    });
}

std::string joinedLines(const std::set<int>& lines)
{
    std::string text;
    for (const int line : lines)
        text += std::to_string(line) + " ";
    return text;
}

using testing::HandWritten;
using testing::handWrittenSrdf;
using testing::handWrittenUrdf;

// The two paths are the ones that the hand-written cases and handWrittenArm name, and have to
// change together with them.
void writeHandWrittenPackage(const QString& folder, const std::string& name, const HandWritten& form)
{
    testing::writeCatkinPackageFiles(folder, name);
    testing::FakeRosInstallation::writeFile(folder + QStringLiteral("/urdf/arm.urdf"), handWrittenUrdf(form));
    testing::FakeRosInstallation::writeFile(folder + QStringLiteral("/srdf/arm.srdf"), handWrittenSrdf(form));
}

// Walks files only, so an empty folder isn't carried over. Stops at the first failure and leaves
// what was copied by then; QFile::copy doesn't overwrite, so a target that already holds one of
// the files gives false too.
bool copyFolder(const QString& from, const QString& to)
{
    QDirIterator it(from, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString target = to + QLatin1Char('/') + QDir(from).relativeFilePath(path);
        if (!QDir().mkpath(QFileInfo(target).absolutePath()) || !QFile::copy(path, target))
            return false;
    }
    return true;
}

// The package comes from one of three sources, tried by makePackage in this order: handWritten,
// fixture, and with neither set a copy of the shared test data. The paths are relative because
// they serve both as import options and as keys of the file snapshots.
struct PackageCase
{
    std::string name; // the test's name
    std::string package;
    std::string urdf; // relative to the package
    std::string srdf;
    std::string movedJoint;
    std::string deletedGroup;               // none when empty
    std::optional<HandWritten> handWritten; // else a copy of the test data's package
    // Else a package holding the fixture as urdf/<name>.urdf and srdf/<name>.srdf.
    std::optional<testing::DescriptionFixture> fixture = std::nullopt;
};

// The fixture's one name becomes the test's, the package's and both files' name, so it has to suit
// all of them.
PackageCase fixtureCase(const testing::DescriptionFixture& fixture, std::string movedJoint, std::string deletedGroup)
{
    return {fixture.name,
            fixture.name,
            "urdf/" + fixture.name + ".urdf",
            "srdf/" + fixture.name + ".srdf",
            std::move(movedJoint),
            std::move(deletedGroup),
            std::nullopt,
            fixture};
}

// Found by GoogleTest when it prints the parameter, which would otherwise show up as raw bytes in
// failure messages.
std::ostream& operator<<(std::ostream& stream, const PackageCase& test)
{
    return stream << test.name;
}

class WriteIntoPackageFixture : public ::testing::Test
{
protected:
    WriteIntoPackageFixture() { rw::test::qtApplication(); }

    // The case's package in the workspace, found by the package lookup.
    QString makePackage(const PackageCase& test)
    {
        // Package name and folder name are the same here, and the folder has to be in the
        // workspace's src for the package to be one of the user's own.
        const QString folder = ros.workspace() + QStringLiteral("/src/") + QString::fromStdString(test.package);
        if (test.handWritten) {
            writeHandWrittenPackage(folder, test.package, *test.handWritten);
        } else if (test.fixture) {
            testing::writeCatkinPackageFiles(folder, test.package);
            testing::FakeRosInstallation::writeFile(folder + QLatin1Char('/') + QString::fromStdString(test.urdf),
                                                    QByteArray::fromStdString(test.fixture->urdf));
            testing::FakeRosInstallation::writeFile(folder + QLatin1Char('/') + QString::fromStdString(test.srdf),
                                                    QByteArray::fromStdString(test.fixture->srdf));
            // The meshes some fixtures name, read where the test data holds them.
            ros.addPackage(QStringLiteral("example-robot-data"),
                           QString::fromStdString(rm::test::testDataDir() + "/example-robot-data"));
        } else
            EXPECT_TRUE(copyFolder(QString::fromStdString(rm::test::testDataDir() + "/example-robot-data"), folder));
        // Registered after the files are written, under the name that import() puts into its
        // options.
        ros.addPackage(QString::fromStdString(test.package), folder);
        return folder;
    }

    // Gives a new serialiser each time, so a second import knows nothing of the first one's saves
    // and reads what is on disk. The angle unit has to be the one used in exported(), or the texts
    // compared in expectReadsBackAs would differ without a fault in the saved files.
    std::shared_ptr<RosPackageSerialiser> import(const PackageCase& test) const
    {
        RosPackageOptions options(test.package, test.urdf, test.srdf);
        options.angleUnit = 1;
        return std::make_shared<RosPackageSerialiser>(options, ros.environment());
    }

    // The URDF and SRDF of the project exported as a new package: the
    // writers' own text of what the project holds.
    std::pair<QByteArray, QByteArray> exported(urdf::Project& project)
    {
        // Each export gets a folder of its own, "0", "1" and so on. All use the package name
        // export_check, and a shared workspace would let one export meet the files of the one
        // before.
        const QString workspace = exports.filePath(QString::number(exportCount++));
        EXPECT_TRUE(QDir().mkpath(workspace + QStringLiteral("/src")));
        RosPackageOptions options("export_check", "urdf/model.urdf", "srdf/model.srdf");
        options.angleUnit = 1;
        options.workspace = workspace.toStdString();
        RosPackageSerialiser(options, ros.environment()).save(project);
        const QString folder = workspace + QStringLiteral("/src/export_check/");
        const PackageFiles files = editor::testing::filesWithBytes(folder);
        // at() throws if the export left out one of the two files, which fails the test instead of
        // comparing empty texts.
        return {files.at(QStringLiteral("urdf/model.urdf")), files.at(QStringLiteral("srdf/model.srdf"))};
    }

    // The package's descriptions mean what the project holds: imported
    // afresh and exported, they give what the project gives.
    void expectReadsBackAs(const PackageCase& test, urdf::Project& project)
    {
        const std::shared_ptr<RosPackageSerialiser> again = import(test);
        const std::unique_ptr<urdf::Project> reread = urdf::loadProject(*again);
        // Both sides go through the same writer, so the user's spelling, comments and order of
        // attributes drop out and a difference means that the content differs. Neither export
        // touches the package under test.
        const auto expected = exported(project);
        const auto found = exported(*reread);
        EXPECT_EQ(found.first.toStdString(), expected.first.toStdString());
        EXPECT_EQ(found.second.toStdString(), expected.second.toStdString());
    }

    testing::FakeRosInstallation ros;
    QTemporaryDir exports;
    // GoogleTest builds a fixture object for each test, so the count and the folders start afresh
    // in each one.
    int exportCount = 0;
};

class WriteIntoPackageTest : public WriteIntoPackageFixture, public ::testing::WithParamInterface<PackageCase>
{};

// The steps build on each other: one document and one serialiser go through an unedited save, a
// move, a deletion, a new state and finally the undoing of them all. Each step is compared with
// the snapshot taken after the step before, so a step can't be moved without changing its
// baseline.
TEST_P(WriteIntoPackageTest, unchangedFilesStayByteForByteAndEditsShowOnlyTheirLines)
{
    const PackageCase& test = GetParam();
    const QString folder = makePackage(test);
    const QString urdfPath = folder + QLatin1Char('/') + QString::fromStdString(test.urdf);
    const QString srdfPath = folder + QLatin1Char('/') + QString::fromStdString(test.srdf);
    // Taken before the first save, as it is the baseline for the unedited save and again for the
    // undo at the very end. The lint run below has to come before the saves for the same reason.
    const PackageFiles original = editor::testing::filesWithBytes(folder);
    const ToolRun lintBefore = testing::runInstalledTool(QStringLiteral("catkin_lint"), {folder});

    const std::shared_ptr<RosPackageSerialiser> serialiser = import(test);
    Document document(urdf::loadProject(*serialiser));
    // Stops here if the import left out part of the SRDF, since the checks below rest on the
    // project holding all of it.
    ASSERT_EQ(serialiser->skippedSrdfWarning(), "");
    serialiser->save(*document.project());
    EXPECT_EQ(changedFiles(original, editor::testing::filesWithBytes(folder)), std::vector<std::string>());
    EXPECT_EQ(serialiser->warnings(), std::vector<std::string>());

    // One joint moved 10 mm along the z of its parent, saved under a comma-decimal locale.
    urdf::Joint* joint = urdf::findJointByName(document.project()->world(), test.movedJoint);
    ASSERT_TRUE(joint);
    Eigen::Isometry3d origin = joint->origin();
    origin.translation().z() += 10;
    document.setJointOrigin(joint, origin);
    {
        // Copied into a string, because the pointer that setlocale returns may be invalid after
        // the next call.
        const std::string previous = std::setlocale(LC_ALL, nullptr);
        // In this locale C's number functions write 0.27 as "0,27", which would break the file for
        // any reader. If the machine lacks the locale, the call returns null and changes nothing.
        // It is set for the save alone, so that the parsing in the checks below runs as usual.
        std::setlocale(LC_ALL, "de_DE.UTF-8");
        serialiser->save(*document.project());
        std::setlocale(LC_ALL, previous.c_str());
    }
    const PackageFiles moved = editor::testing::filesWithBytes(folder);
    const QString urdfFile = QString::fromStdString(test.urdf);
    // The SRDF is in the package too and must keep its bytes when only the URDF's content was
    // edited.
    EXPECT_EQ(changedFiles(original, moved), std::vector<std::string>{test.urdf});
    EXPECT_EQ(serialiser->warnings(), std::vector<std::string>());

    const DescriptionEntries sourceUrdf = descriptionEntries(original.at(urdfFile));
    const DescriptionEntries movedUrdf = descriptionEntries(moved.at(urdfFile));
    // Equal counts rule out added and dropped elements, attributes and comments. lostEntries below
    // then checks that the values stayed, so together they cover both directions.
    EXPECT_EQ(movedUrdf.counts, sourceUrdf.counts);
    std::string originPath;
    for (const auto& [path, lines] : sourceUrdf.lines) {
        // The slash in front and the bracket behind make the joint's name match as a whole:
        // "elbow" doesn't find "l_elbow" or "elbow_2". The origin has no name of its own and so
        // goes by its place, 0.
        if (path.find("/joint[" + test.movedJoint + "]/origin#0") != std::string::npos)
            originPath = path;
    }
    // A joint without a written origin would have no line to hold the diff against, so each case
    // has to name a joint whose origin stands in its URDF with an xyz.
    ASSERT_FALSE(originPath.empty()) << test.movedJoint << " has no origin in " << test.urdf;
    // Only xyz is left out, not the whole origin, so an rpy in the same tag has to keep its value.
    EXPECT_EQ(lostEntries(sourceUrdf, movedUrdf, {originPath + "@xyz"}), std::vector<std::string>());
    std::vector<double> xyz = testing::numberList(sourceUrdf.values.find(originPath + "@xyz")->second);
    ASSERT_EQ(xyz.size(), 3u);
    // The model counts in millimetres and the URDF in metres, so the 10 added above must show as
    // 0.01 here: a z of 2.6e-1 has to come back as 0.27.
    xyz[2] += 0.01;
    const std::vector<double> written = testing::numberList(movedUrdf.values.find(originPath + "@xyz")->second);
    ASSERT_EQ(written.size(), 3u);
    // Leaves room for binary rounding in the change of units and no more; it is far below a digit
    // that anyone would write by hand.
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(written[std::size_t(i)], xyz[std::size_t(i)], 1e-12);
    const DiffLines originDiff = diffLines(original.at(urdfFile), moved.at(urdfFile));
    // Needed beside the two checks below, which an empty diff would pass.
    EXPECT_FALSE(originDiff.removed.empty());
    // The origin's range is taken from the old text for removed lines and from the new text for
    // added ones, since each set counts in its own file.
    EXPECT_TRUE(within(originDiff.removed, {sourceUrdf.lines.at(originPath)})) << joinedLines(originDiff.removed);
    EXPECT_TRUE(within(originDiff.added, {movedUrdf.lines.at(originPath)})) << joinedLines(originDiff.added);
    const ToolRun check = testing::runInstalledTool(QStringLiteral("check_urdf"), {urdfPath});
    EXPECT_EQ(check.exitCode, 0) << check.output.toStdString();

    if (!test.deletedGroup.empty()) {
        urdf::Group* group = nullptr;
        for (urdf::Group* candidate : document.project()->world()->childrenOfType<urdf::Group>()) {
            if (candidate->name() == test.deletedGroup)
                group = candidate;
        }
        ASSERT_TRUE(group) << test.deletedGroup;
        document.removeElement(group);
        serialiser->save(*document.project());
        const PackageFiles deleted = editor::testing::filesWithBytes(folder);
        const QString srdfFile = QString::fromStdString(test.srdf);
        EXPECT_EQ(changedFiles(moved, deleted), std::vector<std::string>{test.srdf});

        // What went: the group and its states, nothing else, and no comment.
        const DescriptionEntries sourceSrdf = descriptionEntries(original.at(srdfFile));
        // The source is the SRDF as imported, although the step's baseline is the snapshot after
        // the move; the check above showed that the move left this file alone.
        const DescriptionEntries deletedSrdf = descriptionEntries(deleted.at(srdfFile));
        std::set<std::string> gone;
        std::vector<std::pair<int, int>> goneLines;
        for (const auto& [path, lines] : sourceSrdf.lines) {
            // Only the last part of the path is looked at, so a mention of the group as a member
            // of another group, which has the same tag and name, goes as well. A state's identity
            // is its name and group, as in "group_state[home|arm]", and the text from the bar to
            // the bracket picks the states of exactly this group.
            const std::string last = path.substr(path.rfind('/') + 1);
            if (last == "group[" + test.deletedGroup + "]"
                || (last.rfind("group_state[", 0) == 0
                    && last.find("|" + test.deletedGroup + "]") != std::string::npos)) {
                gone.insert(path);
                goneLines.push_back(lines);
            }
        }
        ASSERT_FALSE(gone.empty());
        // The counts are worked out from the source: each entry at or below something that went
        // takes one off its kind. A group of one joint takes off one each of group, group@name,
        // joint and joint@name.
        std::map<std::string, int> expected = sourceSrdf.counts;
        for (const auto& [key, value] : sourceSrdf.values) {
            if (isBelow(key, gone))
                --expected[entryKind(key)];
        }
        // A comment inside the lines of a deleted element goes with it; one standing before or
        // after it has to stay and is still counted.
        for (const int line : sourceSrdf.commentLines) {
            if (within({line}, goneLines))
                --expected["<!--"];
        }
        // A kind that the parsed file no longer has isn't a key of its counts at all, so a zero
        // left here would make two equal results differ.
        std::erase_if(expected, [](const auto& entry) { return entry.second == 0; });
        EXPECT_EQ(deletedSrdf.counts, expected);
        EXPECT_EQ(lostEntries(sourceSrdf, deletedSrdf, gone), std::vector<std::string>());
        // Exactly the lines of what went and a blank line that set it apart
        // from its neighbours, with the line ends of the file.
        QByteArray kept;
        std::set<int> lines;
        int line = 1;
        bool blankBefore = false;
        bool wentSince = false;
        // Rebuilds the wanted file line by line. Splitting at "\n" leaves a "\r" at the end of
        // each piece, so the file's own line ends are carried over, and trimmed() still sees such
        // a line as blank.
        for (const QByteArray& text : original.at(srdfFile).split('\n')) {
            const int number = line++;
            if (within({number}, goneLines)) {
                // blankBefore stays untouched here and goes on describing the last line that was
                // kept, which is what the blank line after the gap has to be compared with.
                lines.insert(number);
                wentSince = true;
                continue;
            }
            const bool blank = text.trimmed().isEmpty();
            // With "a", blank, group, blank, "b" the first blank is kept and the second dropped,
            // leaving one between "a" and "b". wentSince stays set, so further blanks in the same
            // gap go too, while double blanks elsewhere in the file are the user's and stay.
            if (blank && blankBefore && wentSince) {
                lines.insert(number);
                continue;
            }
            kept += text + '\n';
            blankBefore = blank;
            wentSince = false;
        }
        // Each piece got a "\n", which is one more than the file has, whether or not it ends in
        // one: "a\n" splits into "a" and "", which gives "a\n\n" before the chop.
        kept.chop(1);
        EXPECT_EQ(deleted.at(srdfFile).toStdString(), kept.toStdString());
        const DiffLines groupDiff = diffLines(original.at(srdfFile), deleted.at(srdfFile));
        // Compares the number of lines and not the lines themselves: of two equal lines, such as
        // the blanks around the gap, diff may name either one as removed. The exact text was
        // compared above.
        EXPECT_EQ(groupDiff.removed.size(), lines.size()) << joinedLines(groupDiff.removed);
        EXPECT_TRUE(groupDiff.added.empty()) << joinedLines(groupDiff.added);
        EXPECT_EQ(serialiser->warnings(), std::vector<std::string>());
    }

    // A new state of a group: a block of lines of its own after the file's
    // last state, closed as the file closes its elements.
    urdf::Group* stated = nullptr;
    // The first joint that isn't fixed, in the first group that has one; a fixed joint has no
    // value a state could give. The search comes after the deletion, so the deleted group is no
    // candidate.
    urdf::Joint* statedJoint = nullptr;
    for (urdf::Group* candidate : document.project()->world()->childrenOfType<urdf::Group>()) {
        for (urdf::Joint* joint : candidate->getJoints()) {
            if (!stated && joint->jointType() != urdf::JointType::Fixed) {
                stated = candidate;
                statedJoint = joint;
            }
        }
    }
    // (A description without groups has no state to add.)
    if (stated) {
        const PackageFiles beforeState = editor::testing::filesWithBytes(folder);
        std::unique_ptr<urdf::Element> newState = std::make_unique<urdf::GroupState>("sweep_state");
        // Kept as a plain pointer beforehand, because addElement is handed the unique_ptr itself
        // and newState isn't read afterwards.
        urdf::Element* state = newState.get();
        ASSERT_TRUE(document.addElement(newState, stated, -1));
        document.setGroupStateValue(static_cast<urdf::GroupState*>(state), statedJoint, 0.25, true);
        serialiser->save(*document.project());
        const PackageFiles withState = editor::testing::filesWithBytes(folder);
        const QString srdfFile = QString::fromStdString(test.srdf);
        EXPECT_EQ(changedFiles(beforeState, withState), std::vector<std::string>{test.srdf});
        EXPECT_EQ(serialiser->warnings(), std::vector<std::string>());
        const DiffLines stateDiff = diffLines(beforeState.at(srdfFile), withState.at(srdfFile));
        EXPECT_TRUE(stateDiff.removed.empty()) << joinedLines(stateDiff.removed);
        ASSERT_FALSE(stateDiff.added.empty());
        // Lines without a gap: 40 to 43 give 43 - 40 + 1 = 4, the size of the set. A block split
        // by a line of the user's would give more. The assertion above keeps rbegin() from being
        // used on an empty set.
        EXPECT_EQ(*stateDiff.added.rbegin() - *stateDiff.added.begin() + 1, int(stateDiff.added.size()));
        const DescriptionEntries stateEntries = descriptionEntries(withState.at(srdfFile));
        int lastState = 0;
        int newStateLine = 0;
        // Looks for the furthest end among the states that were there before; 0 stands for none.
        // The test with rfind keeps to the state elements themselves and passes over the joints
        // below them.
        for (const auto& [path, lines] : stateEntries.lines) {
            if (path.find("/group_state[sweep_state|") != std::string::npos)
                newStateLine = lines.first;
            else if (path.find("/group_state[") != std::string::npos && path.rfind('/') == path.find("/group_state["))
                lastState = std::max(lastState, lines.second);
        }
        ASSERT_GT(newStateLine, 0);
        // In a file that had no other state there is nothing to follow, so the new one's place
        // isn't checked.
        if (lastState > 0) {
            EXPECT_LT(lastState, newStateLine);
        }
        const QList<QByteArray> stateLines = withState.at(srdfFile).split('\n');
        for (const int line : stateDiff.added) {
            // Only a file that nowhere has a blank before "/>" sets a rule here; where both forms
            // occur, either is accepted. The diff counts lines from 1 and the list from 0, hence
            // line - 1.
            if (!beforeState.at(srdfFile).contains(" />")) {
                EXPECT_FALSE(stateLines.at(line - 1).contains(" />")) << stateLines.at(line - 1).toStdString();
            }
            EXPECT_FALSE(lastState > 0 && line < lastState) << line;
        }
        // No exceptions here: adding a state must leave each earlier entry with its value.
        EXPECT_EQ(lostEntries(descriptionEntries(beforeState.at(srdfFile)), stateEntries), std::vector<std::string>());
    }

    // Has to come before the undo below, while the document and the files both hold the edits.
    expectReadsBackAs(test, *document.project());
    const ToolRun lintAfter = testing::runInstalledTool(QStringLiteral("catkin_lint"), {folder});
    // Compared with the run from before the first save, so notices that the package already caused
    // are accepted and new ones are not. Errors are refused even if they were there before.
    EXPECT_EQ(lintAfter.exitCode, lintBefore.exitCode) << lintAfter.output.toStdString();
    EXPECT_EQ(lintAfter.output, lintBefore.output);
    EXPECT_FALSE(lintAfter.output.contains(QStringLiteral(": error:"))) << lintAfter.output.toStdString();
    EXPECT_TRUE(QFileInfo(srdfPath).isFile());

    // Every edit undone: the next write gives the user's own bytes back, comments and all.
    ASSERT_TRUE(document.undoStack()->canUndo());
    while (document.undoStack()->canUndo())
        document.undoStack()->undo();
    // By now the files hold the edited text, and the deleted group with any comment inside it is
    // gone from disk. This save has to bring those bytes back.
    serialiser->save(*document.project());
    const PackageFiles undone = editor::testing::filesWithBytes(folder);
    // changedFiles alone would give only names; the loop shows the texts in the failure message. A
    // file that is there on one side only is compared with an empty text. With nothing changed the
    // loop doesn't run.
    for (const std::string& file : changedFiles(original, undone)) {
        const QString name = QString::fromStdString(file);
        EXPECT_EQ(undone.count(name) ? undone.at(name).toStdString() : std::string(),
                  original.count(name) ? original.at(name).toStdString() : std::string())
            << file;
    }
    EXPECT_EQ(serialiser->warnings(), std::vector<std::string>());
}

// The cases' names become part of the test names, so they have to be unique and made of letters,
// digits and underscores. An empty deleted group skips that step. Cases may share a package name
// or an SRDF, since each test makes its own copy.
INSTANTIATE_TEST_SUITE_P(
    SharedAndHandWritten, WriteIntoPackageTest,
    ::testing::Values(
        PackageCase{"panda", "example-robot-data", "robots/panda_description/urdf/panda.urdf",
                    "robots/panda_description/srdf/panda.srdf", "panda_joint4", "arm_and_hand", std::nullopt},
        PackageCase{"panda_collision", "example-robot-data", "robots/panda_description/urdf/panda_collision.urdf",
                    "robots/panda_description/srdf/panda.srdf", "panda_joint2", "arm_and_hand", std::nullopt},
        PackageCase{"ur5", "example-robot-data", "robots/ur_description/urdf/ur5_robot.urdf",
                    "robots/ur_description/srdf/ur5.srdf", "shoulder_lift_joint", "", std::nullopt},
        PackageCase{"hand_written", "fixture_arm", "urdf/arm.urdf", "srdf/arm.srdf", "elbow", "shoulder_only",
                    HandWritten{false}},
        PackageCase{"tabs_and_crlf", "fixture_arm", "urdf/arm.urdf", "srdf/arm.srdf", "shoulder", "shoulder_only",
                    HandWritten{true}},
        fixtureCase(testing::humanoidFixture(), "l_elbow", "whole_body"),
        fixtureCase(testing::twoHandsFixture(), "elbow", "hand_b"),
        fixtureCase(testing::mobileFixture(), "arm_joint_2", "arm"),
        fixtureCase(testing::worldRootedFixture(), "joint_2", "mounted"),
        fixtureCase(testing::sevenAxisFixture(), "joint_3", ""),
        fixtureCase(testing::dualArmFixture(), "left_joint_2", "both")),
    [](const ::testing::TestParamInfo<PackageCase>& info) { return info.param.name; });

// No moved joint and no deleted group: the tests below pick their own edits and use this case for
// making, importing and rereading the package.
const PackageCase handWrittenArm{"hand_written",    "fixture_arm", "urdf/arm.urdf", "srdf/arm.srdf", "", "",
                                 HandWritten{false}};

// The numbers of the lines that hold the text outside comments.
std::set<int> linesHolding(const QByteArray& document, const QByteArray& text)
{
    // Only what stands before a line's first "<!--" is searched, so a name mentioned in a remark
    // at the end of a line isn't expected to change with the element.
    std::set<int> lines;
    int line = 1;
    for (const QByteArray& content : document.split('\n')) {
        const qsizetype comment = content.indexOf("<!--");
        if ((comment < 0 ? content : content.left(comment)).contains(text))
            lines.insert(line);
        ++line;
    }
    return lines;
}

// The saves form a chain, original, renamed, grown and shrunk, and each is compared with the one
// before. The shoulder joint goes by its new name from the first save on, also in the lookups.
TEST_F(WriteIntoPackageFixture, renamesNewGroupsAndChangedMembersShowAsTheirOwnLines)
{
    const QString folder = makePackage(handWrittenArm);
    const QString urdfFile = QStringLiteral("urdf/arm.urdf");
    const QString srdfFile = QStringLiteral("srdf/arm.srdf");
    const PackageFiles original = editor::testing::filesWithBytes(folder);
    const std::shared_ptr<RosPackageSerialiser> serialiser = import(handWrittenArm);
    Document document(urdf::loadProject(*serialiser));
    urdf::World* world = document.project()->world();

    // A renamed link changes its name wherever it stands, and nothing else.
    document.renameElement(urdf::findJointByName(world, "shoulder"), "shoulder_joint");
    serialiser->save(*document.project());
    const PackageFiles renamed = editor::testing::filesWithBytes(folder);
    for (const QString& file : {urdfFile, srdfFile}) {
        SCOPED_TRACE(file.toStdString());
        const DiffLines diff = diffLines(original.at(file), renamed.at(file));
        // Searched with its quotes, so that "shoulder_only", the name of a group, doesn't count as
        // a place where the joint is named.
        EXPECT_EQ(diff.removed, linesHolding(original.at(file), "\"shoulder\""));
        EXPECT_EQ(diff.added, linesHolding(renamed.at(file), "\"shoulder_joint\""));
        // The diff shows which lines changed but not how much of them. Putting the old name back
        // must give the old file byte for byte, so spacing and numbers on those lines stayed too.
        EXPECT_EQ(QByteArray(renamed.at(file)).replace("\"shoulder_joint\"", "\"shoulder\"").toStdString(),
                  original.at(file).toStdString());
    }

    // A new group comes as a line of its own after the last group, indented and written like it.
    auto group = std::make_unique<urdf::Group>("elbow_only");
    group->addElement(urdf::findJointByName(world, "elbow"));
    // addElement takes a reference to a unique_ptr of Element, to which one of Group can't bind,
    // so ownership moves into a pointer of the base type first.
    std::unique_ptr<urdf::Element> added = std::move(group);
    ASSERT_TRUE(document.addElement(added, world, -1));
    serialiser->save(*document.project());
    const PackageFiles grown = editor::testing::filesWithBytes(folder);
    EXPECT_EQ(changedFiles(renamed, grown), std::vector<std::string>{srdfFile.toStdString()});
    const DiffLines growth = diffLines(renamed.at(srdfFile), grown.at(srdfFile));
    EXPECT_TRUE(growth.removed.empty()) << joinedLines(growth.removed);
    ASSERT_FALSE(growth.added.empty());
    EXPECT_EQ(*growth.added.rbegin() - *growth.added.begin() + 1, int(growth.added.size()));
    const QList<QByteArray> lines = grown.at(srdfFile).split('\n');
    // The list starts at 0 and the diff at 1, so the index less 1 is the added line and less 2 the
    // line above it, the file's last group up to now. That one already shows the renamed joint.
    const QByteArray first = lines.at(*growth.added.begin() - 1);
    EXPECT_EQ(first.toStdString(), "    <group name=\"elbow_only\"><joint name=\"elbow\"/></group>");
    EXPECT_EQ(lines.at(*growth.added.begin() - 2).toStdString(),
              "    <group name=\"shoulder_only\"><joint name=\"shoulder_joint\"/></group>");

    // A member dropped from a group given as a chain: only the lines of that
    // group and of its state, which holds values of the group's joints only, change.
    urdf::Group* arm = urdf::findGroupByName(world, "arm");
    ASSERT_TRUE(arm);
    document.setGroupElements(arm, {urdf::findJointByName(world, "shoulder_joint")});
    serialiser->save(*document.project());
    const PackageFiles shrunk = editor::testing::filesWithBytes(folder);
    EXPECT_EQ(changedFiles(grown, shrunk), std::vector<std::string>{srdfFile.toStdString()});
    const DescriptionEntries before = descriptionEntries(grown.at(srdfFile));
    const DescriptionEntries after = descriptionEntries(shrunk.at(srdfFile));
    const DiffLines shrink = diffLines(grown.at(srdfFile), shrunk.at(srdfFile));
    EXPECT_FALSE(shrink.removed.empty());
    // A state is identified by its name and group. Looking both paths up with at() also makes the
    // test fail if the group or its state is gone altogether, which dropping a member must not
    // cause.
    const std::string state = "/robot[fixture_arm]/group_state[home|arm]";
    EXPECT_TRUE(within(shrink.removed, {before.lines.at("/robot[fixture_arm]/group[arm]"), before.lines.at(state)}))
        << joinedLines(shrink.removed);
    EXPECT_TRUE(within(shrink.added, {after.lines.at("/robot[fixture_arm]/group[arm]"), after.lines.at(state)}))
        << joinedLines(shrink.added);
    EXPECT_EQ(before.counts.at("<!--"), after.counts.at("<!--"));
    EXPECT_EQ(lostEntries(before, after, {"/robot[fixture_arm]/group[arm]", state}), std::vector<std::string>());
    expectReadsBackAs(handWrittenArm, *document.project());
}

// A package as robot makers' tools write one: "0.0" for zero, "/>" without a
// blank, the SRDF's kinds and groups set apart by blank lines, every state
// after the groups.
void writeSpelledPackage(const QString& folder)
{
    testing::writeCatkinPackageFiles(folder, "fixture_spelled");
    testing::FakeRosInstallation::writeFile(folder + QStringLiteral("/urdf/arm.urdf"), testing::spelledUrdf());
    testing::FakeRosInstallation::writeFile(folder + QStringLiteral("/srdf/arm.srdf"), testing::spelledSrdf());
}

// New and changed text in the file's own spelling and place, each edit a
// diff of its own lines: a moved joint keeps the text of the numbers that
// stayed, a new state follows the file's states and a new pair its pairs,
// closed and set apart as they are, and a deleted group takes its states and
// the blank lines that set them apart along.
TEST_F(WriteIntoPackageFixture, newAndChangedTextTakesTheSpellingAndPlaceOfTheFile)
{
    // Serves import() and the reading back only. makePackage would take a case with neither
    // handWritten nor fixture for the shared test data, so the package is written and registered
    // by hand here.
    const PackageCase spelled{"spelled", "fixture_spelled", "urdf/arm.urdf", "srdf/arm.srdf", "", "", std::nullopt};
    const QString folder = ros.workspace() + QStringLiteral("/src/fixture_spelled");
    writeSpelledPackage(folder);
    ros.addPackage(QStringLiteral("fixture_spelled"), folder);
    const QString urdfFile = QStringLiteral("urdf/arm.urdf");
    const QString srdfFile = QStringLiteral("srdf/arm.srdf");
    const std::shared_ptr<RosPackageSerialiser> serialiser = import(spelled);
    Document document(urdf::loadProject(*serialiser));
    urdf::World* world = document.project()->world();
    // The running baseline. expectSaved moves it on after each save, and both lambdas hold it by
    // reference, so each edit below is described against the file as the last save left it.
    PackageFiles before = editor::testing::filesWithBytes(folder);
    // Saves and checks that the file, and only it, went from what it held to
    // `expected`, and that the real diff removes and adds only so many lines.
    const auto expectSaved = [&](const QString& file, const std::string& expected, std::size_t removed,
                                 std::size_t added) {
        // `expected` was built from the old text before this call, so it doesn't depend on what
        // the save writes. The save has to come before the new snapshot.
        serialiser->save(*document.project());
        const PackageFiles after = editor::testing::filesWithBytes(folder);
        EXPECT_EQ(changedFiles(before, after), std::vector<std::string>{file.toStdString()});
        EXPECT_EQ(serialiser->warnings(), std::vector<std::string>());
        EXPECT_EQ(after.at(file).toStdString(), expected);
        const DiffLines diff = diffLines(before.at(file), after.at(file));
        EXPECT_EQ(diff.removed.size(), removed) << joinedLines(diff.removed);
        EXPECT_EQ(diff.added.size(), added) << joinedLines(diff.added);
        before = after;
    };
    // Replaces the first place where the text occurs and leaves the rest. If it isn't found, the
    // test fails and the text comes back unchanged, without a substr beyond its end.
    const auto replacedIn = [&](const QString& file, const char* from, const char* to) {
        const std::string text = before.at(file).toStdString();
        const std::size_t at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return at == std::string::npos ? text : text.substr(0, at) + to + text.substr(at + std::strlen(from));
    };

    urdf::Joint* elbow = urdf::findJointByName(world, "elbow");
    Eigen::Isometry3d origin = elbow->origin();
    origin.translation().z() += 10;
    document.setJointOrigin(elbow, origin);
    // 10 mm is 0.01 m, so 0.4 becomes 0.41. The zeros beside it have to stay "0.0" and not turn
    // into "0".
    expectSaved(urdfFile, replacedIn(urdfFile, R"(<origin xyz="0.0 0.0 0.4" rpy)", R"(<origin xyz="0.0 0.0 0.41" rpy)"),
                1, 1);

    std::unique_ptr<urdf::Element> added = std::make_unique<urdf::GroupState>("folded");
    urdf::Element* state = added.get();
    ASSERT_TRUE(document.addElement(added, urdf::findGroupByName(world, "hand"), -1));
    document.setGroupStateValue(static_cast<urdf::GroupState*>(state), urdf::findJointByName(world, "wrist"), 0.5,
                                true);
    // Four new lines: a blank one, the opening tag, the joint and the closing tag. The state
    // belongs to hand but goes after the file's states, not next to its group.
    expectSaved(srdfFile,
                replacedIn(srdfFile, "    </group_state>\n",
                           "    </group_state>\n\n    <group_state name=\"folded\" group=\"hand\">\n"
                           "        <joint name=\"wrist\" value=\"0.5\"/>\n    </group_state>\n"),
                0, 4);

    urdf::Link* hand = urdf::findLinkByName(world, "hand");
    // The list is set as a whole, so the pairs the link already has are taken along and the new
    // one is put at the end.
    std::vector<urdf::Link*> disabled = hand->disabledCollisions();
    disabled.push_back(urdf::findLinkByName(world, "base"));
    document.setLinkDisabledCollisions(hand, disabled);
    // One line without a blank, as the pairs stand close together. The edit was made on hand, yet
    // base comes as link1, and no reason is written since none was given.
    expectSaved(srdfFile,
                replacedIn(srdfFile, "link2=\"fore\" reason=\"Adjacent\"/>\n",
                           "link2=\"fore\" reason=\"Adjacent\"/>\n    <disable_collisions link1=\"base\" "
                           "link2=\"hand\"/>\n"),
                0, 1);

    // The group with the state it gained, and the blank line after each.
    document.removeElement(urdf::findGroupByName(world, "hand"));
    std::string gone =
        replacedIn(srdfFile, "    <group name=\"hand\">\n        <joint name=\"wrist\"/>\n    </group>\n\n", "");
    // Works on the text from which the group is already gone. If the state weren't found, erase
    // would throw for a position past the end and fail the test.
    gone.erase(gone.find("    <group_state name=\"folded\""),
               std::strlen("    <group_state name=\"folded\" group=\"hand\">\n        <joint name=\"wrist\" "
                           "value=\"0.5\"/>\n    </group_state>\n\n"));
    // Eight lines: three of the group and three of its state, each with the blank line that
    // follows it.
    expectSaved(srdfFile, gone, 8, 0);
    expectReadsBackAs(spelled, *document.project());
}

// The joint's edit concerns the URDF while the SRDF is the file changed from outside, so the test
// also shows that one changed file holds back the whole save.
TEST_F(WriteIntoPackageFixture, aFileChangedSinceTheImportIsNeverOverwrittenAndOneThatWentIsWrittenAnew)
{
    const QString folder = makePackage(handWrittenArm);
    const QString srdfPath = folder + QStringLiteral("/srdf/arm.srdf");
    const std::shared_ptr<RosPackageSerialiser> serialiser = import(handWrittenArm);
    Document document(urdf::loadProject(*serialiser));
    urdf::Joint* elbow = urdf::findJointByName(document.project()->world(), "elbow");
    Eigen::Isometry3d origin = elbow->origin();
    origin.translation().x() += 5;
    document.setJointOrigin(elbow, origin);

    QFile srdf(srdfPath);
    ASSERT_TRUE(srdf.open(QIODevice::Append));
    // A comment alone, which leaves the description's meaning as it was; the save must refuse all
    // the same, as it would lose the user's text.
    srdf.write("<!-- added by hand after the import -->\n");
    srdf.close();
    const PackageFiles changed = editor::testing::filesWithBytes(folder);
    // Caught by hand and not with EXPECT_THROW, since the message has to name the file and tell
    // the user what to do. Any other exception type passes through and fails the test.
    try {
        serialiser->save(*document.project());
        ADD_FAILURE() << "saved";
    } catch (const urdf::ProjectSaveError& error) {
        EXPECT_EQ(std::string(error.what()),
                  srdfPath.toStdString()
                      + " was changed since the package was imported. Writing into the package would overwrite "
                        "those changes: import the package again, or save the cell as a cell of its own.");
    }
    // Nothing at all was written: the URDF, which had a pending edit and wasn't changed from
    // outside, has to be as it was too.
    EXPECT_EQ(changedFiles(changed, editor::testing::filesWithBytes(folder)), std::vector<std::string>());

    // Gone, it holds nothing of the user's: the cell's description takes its place, and later saves write into it.
    ASSERT_TRUE(QFile::remove(srdfPath));
    serialiser->save(*document.project());
    const PackageFiles rewritten = editor::testing::filesWithBytes(folder);
    // Now the edit held back before is written as well, so both files differ. The extra
    // parentheses keep the macro from splitting its arguments at the comma inside the braces.
    EXPECT_EQ(changedFiles(changed, rewritten), (std::vector<std::string>{"srdf/arm.srdf", "urdf/arm.urdf"}));
    const DiffLines moved =
        diffLines(changed.at(QStringLiteral("urdf/arm.urdf")), rewritten.at(QStringLiteral("urdf/arm.urdf")));
    // The URDF still gets a one-line change in the user's text; that the SRDF is written anew must
    // not make the URDF be written anew as well.
    EXPECT_EQ(moved.removed, linesHolding(changed.at(QStringLiteral("urdf/arm.urdf")), "<origin xyz=\"0 0 .4\"/>"));
    EXPECT_EQ(moved.added.size(), 1u);
    ASSERT_TRUE(QFileInfo(srdfPath).isFile());
    document.removeElement(urdf::findGroupByName(document.project()->world(), "shoulder_only"));
    serialiser->save(*document.project());
    const PackageFiles deleted = editor::testing::filesWithBytes(folder);
    const DiffLines removal =
        diffLines(rewritten.at(QStringLiteral("srdf/arm.srdf")), deleted.at(QStringLiteral("srdf/arm.srdf")));
    // Lines that only go show that the save worked on the file it had written before; a second
    // complete rewrite could have changed others.
    EXPECT_TRUE(removal.added.empty()) << joinedLines(removal.added);
    EXPECT_FALSE(removal.removed.empty());
    expectReadsBackAs(handWrittenArm, *document.project());
}

// The xacro stub prints its file as it stands, so the plain URDF beside the
// xacro, which the package already holds, is xacro's expansion itself.
TEST_F(WriteIntoPackageFixture, aXacroImportWritesItsEditsIntoThePlainUrdfBesideItAndNeverIntoTheXacro)
{
    using Change = urdf::ImportedFileWrite::Change;
    const QString folder = makePackage(handWrittenArm);
    ASSERT_TRUE(
        QFile::copy(folder + QStringLiteral("/urdf/arm.urdf"), folder + QStringLiteral("/urdf/arm.urdf.xacro")));
    // Only the URDF's path differs, so the import starts from the xacro while the SRDF and the
    // package stay the same.
    PackageCase xacro = handWrittenArm;
    xacro.urdf = "urdf/arm.urdf.xacro";
    const PackageFiles original = editor::testing::filesWithBytes(folder);
    const std::shared_ptr<RosPackageSerialiser> serialiser = import(xacro);
    Document document(urdf::loadProject(*serialiser));
    EXPECT_EQ(serialiser->plainDescriptionFile(), "urdf/arm.urdf");
    EXPECT_EQ(changedFiles(original, editor::testing::filesWithBytes(folder)), std::vector<std::string>());
    // The plan is asked for before each save and has to agree with it: no file without an edit,
    // then one that is Replaced, then the same one as Edited. The comparison after the save covers
    // both calls, so asking must not write either.
    urdf::ImportedSavePlan plan = serialiser->planImportedSave(*document.project());
    EXPECT_TRUE(plan.files.empty());
    EXPECT_TRUE(plan.offerExport);
    EXPECT_NE(plan.note.find("urdf/arm.urdf.xacro is a xacro file"), std::string::npos) << plan.note;
    EXPECT_NE(plan.note.find("the plain URDF beside it, urdf/arm.urdf"), std::string::npos) << plan.note;
    serialiser->save(*document.project());
    EXPECT_EQ(changedFiles(original, editor::testing::filesWithBytes(folder)), std::vector<std::string>());

    // Starts from the joint's present origin, so calls add up: y goes from 0 to -20 and then -40
    // mm, written as -0.02 and -0.04.
    const auto moveShoulder = [&] {
        urdf::Joint* shoulder = urdf::findJointByName(document.project()->world(), "shoulder");
        Eigen::Isometry3d origin = shoulder->origin();
        origin.translation().y() -= 20;
        document.setJointOrigin(shoulder, origin);
    };
    // The plan gives full paths, unlike changedFiles, which names files relative to the package.
    const std::string plainPath = (folder + QStringLiteral("/urdf/arm.urdf")).toStdString();
    moveShoulder();
    plan = serialiser->planImportedSave(*document.project());
    ASSERT_EQ(plan.files.size(), 1u);
    EXPECT_EQ(plan.files[0].path, plainPath);
    // The user's own file there is replaced, which the question says.
    EXPECT_EQ(plan.files[0].change, Change::Replaced);
    serialiser->save(*document.project());
    const PackageFiles moved = editor::testing::filesWithBytes(folder);
    EXPECT_EQ(changedFiles(original, moved), std::vector<std::string>{"urdf/arm.urdf"});
    const QString plain = QStringLiteral("urdf/arm.urdf");
    const DiffLines diff = diffLines(original.at(plain), moved.at(plain));
    // Only the second number of xyz changes; "2.6e-1" and "0." keep the user's spelling although
    // the file is reported as replaced.
    EXPECT_EQ(diff.removed, linesHolding(original.at(plain), "<origin xyz=\"0 0 2.6e-1\" rpy=\"0. 0 0\"/>"));
    EXPECT_EQ(diff.added, linesHolding(moved.at(plain), "<origin xyz=\"0 -0.02 2.6e-1\" rpy=\"0. 0 0\"/>"));

    // From now on the file holds the cell's description: later edits change it where they are.
    moveShoulder();
    plan = serialiser->planImportedSave(*document.project());
    ASSERT_EQ(plan.files.size(), 1u);
    EXPECT_EQ(plan.files[0].change, Change::Edited);
    serialiser->save(*document.project());
    const PackageFiles again = editor::testing::filesWithBytes(folder);
    EXPECT_EQ(changedFiles(moved, again), std::vector<std::string>{"urdf/arm.urdf"});
    EXPECT_EQ(diffLines(moved.at(plain), again.at(plain)).added,
              linesHolding(again.at(plain), "<origin xyz=\"0 -0.04 2.6e-1\" rpy=\"0. 0 0\"/>"));
    // Compared with the bytes from before the import, so this covers both edits.
    EXPECT_EQ(again.at(QStringLiteral("urdf/arm.urdf.xacro")), original.at(QStringLiteral("urdf/arm.urdf.xacro")));
}

// UTF-16 is read by the description readers but not followed by the merge:
// an unedited save leaves the file alone, an edited one writes it anew from
// the cell and says so.
TEST_F(WriteIntoPackageFixture, aFileTheMergeCannotFollowIsWrittenAnewAndTheSaveSaysSo)
{
    const QString folder = makePackage(handWrittenArm);
    const QString srdfPath = folder + QStringLiteral("/srdf/arm.srdf");
    // The declaration has to name the encoding that the bytes below really have, or the file could
    // be refused for the contradiction alone.
    const QString text = QString::fromUtf8(handWrittenSrdf({}))
                             .replace(QStringLiteral("<?xml version=\"1.0\"?>"),
                                      QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-16\"?>"));
    // The byte order mark for little-endian UTF-16, so each unit below is written low byte first:
    // "<" becomes 3C 00. A QString already holds UTF-16 units, so no conversion is needed.
    QByteArray utf16("\xFF\xFE", 2);
    for (const QChar c : text) {
        utf16 += char(c.unicode() & 0xFF);
        utf16 += char(c.unicode() >> 8);
    }
    testing::FakeRosInstallation::writeFile(srdfPath, utf16);
    const PackageFiles original = editor::testing::filesWithBytes(folder);
    const std::shared_ptr<RosPackageSerialiser> serialiser = import(handWrittenArm);
    Document document(urdf::loadProject(*serialiser));
    // Shows that the import really read the file. Without it, an SRDF that was passed over would
    // also satisfy the unedited save below.
    ASSERT_TRUE(urdf::findGroupByName(document.project()->world(), "shoulder_only"));
    serialiser->save(*document.project());
    EXPECT_EQ(changedFiles(original, editor::testing::filesWithBytes(folder)), std::vector<std::string>());

    document.removeElement(urdf::findGroupByName(document.project()->world(), "shoulder_only"));
    serialiser->save(*document.project());
    EXPECT_EQ(changedFiles(original, editor::testing::filesWithBytes(folder)),
              std::vector<std::string>{"srdf/arm.srdf"});
    ASSERT_EQ(serialiser->warnings().size(), 1u);
    // rfind from position 0 gives 0 only if the warning starts with this text. What follows the
    // bracket is the reason, whose wording the test leaves open.
    EXPECT_EQ(
        serialiser->warnings()[0].rfind("srdf/arm.srdf was written anew, since its text could not be followed (", 0),
        0u)
        << serialiser->warnings()[0];
    // The rewritten file has to hold the remaining groups and states even though none of the
    // user's text could be carried over.
    expectReadsBackAs(handWrittenArm, *document.project());
}

} // namespace
} // namespace editor
