// What a user reads when a cell does not load: the file, the line where there is one, and the
// problem, for the saved Panda cell broken in the ways cells get broken, as a folder and as an
// archive; and nothing is written into a cell that does not load.
#include "persistence/archive_model_serialiser.h"
#include "persistence/model_serialiser.h"
#include "persistence/zip_archive.h"

#include "editor/cell/description_worlds.h"
#include "editor/support/isolated_settings.h"
#include "editor/support/test_files.h"
#include "support/qt_application.h"

#include "cell/project.h"

#include "rm/io/urdf_reader.h"
#include "rm/planning/srdf_reader.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace editor::urdf {
namespace {

namespace fs = std::filesystem;

// Hands the file's bytes over as a std::string, so positions found in it are byte offsets and
// counting the newlines before one gives its line.
std::string readText(const fs::path& file)
{
    return editor::testing::readAll(QString::fromStdString(file.string())).toStdString();
}

void writeText(const fs::path& file, const std::string& text)
{
    editor::testing::writeFile(QString::fromStdString(file.string()), QByteArray::fromStdString(text));
}

// Puts broken text at the start of the line that holds anchor; returns that line's number.
// Puts a robot record, given as lines, into the cell's empty robot list; returns the line of
// the first line holding `marked`.
int addRobotLines(const fs::path& file, const std::vector<std::string>& lines, const std::string& marked)
{
    // The text is edited in memory and written back whole, and the line is then counted in that
    // same string, so the number fits the file the load reads.
    std::string text = readText(file);
    // This must match the saved model.json to the character, including the space before the colon;
    // the check below catches a change in how the list is written.
    const std::string list = "\"robots\" : [";
    const std::size_t at = text.find(list);
    EXPECT_NE(at, std::string::npos);
    std::string inserted;
    for (const std::string& line : lines)
        inserted += "\n" + line;
    text.insert(at + list.size(), inserted);
    writeText(file, text);
    // The search runs from the top of the file, so the marked text must not occur before the
    // inserted record.
    const std::size_t found = text.find(marked);
    return 1 + static_cast<int>(std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(found), '\n'));
}

// Puts broken text in front of everything on the line that holds the first match of anchor, and
// returns that line's number, counted from 1.
int breakLine(const fs::path& file, const std::string& anchor, const std::string& broken)
{
    std::string text = readText(file);
    const std::size_t found = text.find(anchor);
    EXPECT_NE(found, std::string::npos) << anchor;
    const std::size_t start = text.rfind('\n', found) + 1;
    // The broken text holds no newline itself, so the lines after it keep their numbers.
    text.insert(start, broken);
    writeText(file, text);
    return 1 + static_cast<int>(std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(start), '\n'));
}

// Every entry below a folder, for telling that a failed load wrote nothing.
std::set<std::string> listing(const fs::path& folder)
{
    // Paths are relative to the folder and sorted by the set, so two listings compare equal
    // whatever order the iterator visits in. They hold names, not contents.
    std::set<std::string> entries;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        entries.insert(entry.path().lexically_relative(folder).string());
    return entries;
}

// The Panda cell is saved once for the suite, and the tests break copies of it, so the saved one
// stays whole. Settings and the work folder are new for each test.
class CellLoadErrorsTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // The application comes first, before the cell is built and saved.
        rw::test::qtApplication();
        saved_ = new QTemporaryDir;
        ModelSerialiser serialiser(QDir(saved_->path()).filePath(QStringLiteral("panda")).toStdString());
        testing::pandaCell()->save(serialiser);
    }
    static void TearDownTestSuite()
    {
        // Deleting the QTemporaryDir also removes the saved cell from the disk.
        delete saved_;
        saved_ = nullptr;
    }

    // A fresh copy of the saved cell.
    fs::path copyOfCell(const std::string& name) const
    {
        const fs::path target = fs::path(work_.path().toStdString()) / name;
        // Without an overwrite option the copy throws on a file that is already there, so a name
        // can be used again only after its earlier copy is removed.
        fs::copy(fs::path(saved_->path().toStdString()) / "panda", target, fs::copy_options::recursive);
        return target;
    }

    // The text the load fails with, checking that the folder is left as it was.
    static std::string failureOf(ProjectSerialiser& serialiser, const fs::path& folder)
    {
        // The state is taken before the load. The path may be a folder, a plain file or nothing,
        // and only a folder can be listed: the iterator throws on the others.
        const bool exists = fs::exists(folder);
        const bool isFolder = fs::is_directory(folder);
        const std::set<std::string> before = isFolder ? listing(folder) : std::set<std::string>();
        std::string text;
        try {
            Project::load(serialiser);
            // This records a failure and goes on; the text stays empty, so the caller's comparison
            // fails too.
            ADD_FAILURE() << "loaded";
        } catch (const std::exception& e) {
            text = e.what();
        }
        // A load from a path that does not exist must not create it either.
        EXPECT_EQ(fs::exists(folder), exists);
        if (isFolder) {
            EXPECT_EQ(listing(folder), before) << text;
        }
        return text;
    }

    // A pointer, so that the folder is made after the Qt application and removed at the suite's
    // end rather than at program exit.
    static QTemporaryDir* saved_;
    editor::testing::IsolatedSettings settings_;
    QTemporaryDir work_;
};

QTemporaryDir* CellLoadErrorsTest::saved_ = nullptr;

TEST_F(CellLoadErrorsTest, aBrokenCellFolderNamesTheFileTheLineAndTheProblem)
{
    // Breaking and expecting are one step because the message holds the copy's path and often a
    // line number known only once the text is inserted.
    struct Case
    {
        const char* what;
        // Breaks the copy of the cell; returns the expected message.
        std::function<std::string(const fs::path& cell)> breakIt;
    };
    // A folder in a file's place opens like a file and reads as an endless stream.
    const auto folderInPlaceOf = [](const char* name) {
        // The name is captured by value, since the inner function runs after the outer one has
        // returned.
        return [name](const fs::path& cell) {
            // The file must go first: a directory cannot be created over it.
            fs::remove(cell / name);
            fs::create_directory(cell / name);
            return (cell / name).string() + " is a folder, not a file";
        };
    };
    const Case cases[] = {
        {"no such folder",
         [](const fs::path& cell) {
             fs::remove_all(cell);
             return cell.string() + " does not exist";
         }},
        {"a folder that is no cell",
         [](const fs::path& cell) {
             fs::remove(cell / "model.json");
             return cell.string() + " is not a cell folder: model.json is missing";
         }},
        {"a file instead of a folder",
         [](const fs::path& cell) {
             fs::remove_all(cell);
             writeText(cell, "just text");
             return cell.string() + " is a file, not a cell folder";
         }},
        {"model.json is a folder", folderInPlaceOf("model.json")},
        {"model.urdf is a folder", folderInPlaceOf("model.urdf")},
        {"model.srdf is a folder", folderInPlaceOf("model.srdf")},
        {"model.srdf is missing",
         [](const fs::path& cell) {
             fs::remove(cell / "model.srdf");
             return (cell / "model.srdf").string() + " is missing";
         }},
        {"model.json does not parse",
         [](const fs::path& cell) {
             const int line = breakLine(cell / "model.json", "\"name\"", "}");
             return (cell / "model.json").string() + ", line " + std::to_string(line) + ": syntax error";
         }},
        // A value of the wrong kind names its member and its line, also deep inside a record.
        {"a robot's flange that is no text",
         [](const fs::path& cell) {
             // The robot list was empty, so the inserted record is robots[0]. The number 8 is
             // valid JSON, so the file parses and the error comes from reading the member.
             const int line = addRobotLines(cell / "model.json",
                                            {R"({"uuid": "3469d5fb-caaf-462d-afd1-fbe79b7b60ed", "name": "arm",)",
                                             R"( "manipulatorGroup": "arm",)", R"( "flangeLink": 8,)",
                                             R"( "homeGroup": "", "homeGroupState": "", "tools": []})"},
                                            R"("flangeLink": 8)");
             return (cell / "model.json").string() + ", line " + std::to_string(line)
                    + ": robots[0].flangeLink: value is not a string";
         }},
        {"a tool's TCP link that is no text",
         [](const fs::path& cell) {
             // The marked text is on the fourth line given, inside the first tool, so the message
             // must carry both indices: robots[0].tools[0].
             const int line = addRobotLines(
                 cell / "model.json",
                 {R"({"uuid": "3469d5fb-caaf-462d-afd1-fbe79b7b60ed", "name": "arm", "manipulatorGroup": "arm",)",
                  R"( "flangeLink": "panda_link8", "homeGroup": "", "homeGroupState": "", "tools": [)",
                  R"(  {"uuid": "4469d5fb-caaf-462d-afd1-fbe79b7b60ed", "name": "torch",)", R"(   "tcpLink": true}]})"},
                 R"("tcpLink": true)");
             return (cell / "model.json").string() + ", line " + std::to_string(line)
                    + ": robots[0].tools[0].tcpLink: value is not a string";
         }},
        {"an attribute without quotes in model.urdf",
         [](const fs::path& cell) {
             const int line = breakLine(cell / "model.urdf", "<link name=\"panda_link3\"", "<link name=broken/>");
             return (cell / "model.urdf").string() + ", line " + std::to_string(line)
                    + ": Could not parse URDF: Error parsing element attribute";
         }},
        {"a joint whose parent link is missing",
         [](const fs::path& cell) {
             // The XML stays well formed and only the link's name is unknown, so the expected
             // message names the link and has no line.
             std::string text = readText(cell / "model.urdf");
             const std::string parent = "<parent link=\"panda_link2\"";
             text.replace(text.find(parent), parent.size(), "<parent link=\"panda_link99\"");
             writeText(cell / "model.urdf", text);
             return (cell / "model.urdf").string() + ": Could not find parent link 'panda_link99'";
         }},
        {"a broken tag in model.srdf",
         [](const fs::path& cell) {
             const int line = breakLine(cell / "model.srdf", "<group name=\"hand\"", "<<");
             return (cell / "model.srdf").string() + ", line " + std::to_string(line)
                    + ": Could not parse SRDF: Could not determine tag type";
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path cell = copyOfCell("cell");
        // The copy is broken before the serialiser is made on it, and the whole message is
        // compared, not a part of it.
        const std::string expected = c.breakIt(cell);
        ModelSerialiser serialiser(cell.string());
        EXPECT_EQ(failureOf(serialiser, cell), expected);
        // Every case uses the same folder name, so the copy must go before the next one. This also
        // works where the case left a file or nothing at the path.
        fs::remove_all(cell);
    }
}

TEST_F(CellLoadErrorsTest, anArchiveNamesItselfAndTheEntryNeverItsUnpackedCopy)
{
    const fs::path cell = copyOfCell("cell");
    // The same break as in the folder test, so the messages differ only in how the file is named:
    // the archive with the entry in brackets, instead of a path.
    const int line = breakLine(cell / "model.urdf", "<link name=\"panda_link3\"", "<link name=broken/>");
    const fs::path archive = fs::path(work_.path().toStdString()) / "broken.kxmodel";
    // Packing comes after the break, so the archive holds the broken text.
    packDirectory(QString::fromStdString(cell.string()), QString::fromStdString(archive.string()));
    ArchiveModelSerialiser broken(archive.string());
    try {
        Project::load(broken);
        ADD_FAILURE() << "loaded";
    } catch (const rm::UrdfLoadError& e) {
        // Still the reader's kind of error, with its offset, for the views that place a cursor there.
        EXPECT_EQ(std::string(e.what()), archive.string() + " (model.urdf), line " + std::to_string(line)
                                             + ": Could not parse URDF: Error parsing element attribute");
        EXPECT_GT(e.offset, 0);
    }

    // The broken model.urdf stays in the folder, so the message expected below also requires that
    // the missing model.json is reported ahead of the URDF's error.
    fs::remove(cell / "model.json");
    const fs::path bare = fs::path(work_.path().toStdString()) / "bare.kxmodel";
    packDirectory(QString::fromStdString(cell.string()), QString::fromStdString(bare.string()));
    ArchiveModelSerialiser noCell(bare.string());
    try {
        Project::load(noCell);
        ADD_FAILURE() << "loaded";
    } catch (const ProjectLoadError& e) {
        EXPECT_EQ(std::string(e.what()), bare.string() + " is not a cell archive: model.json is missing");
    }
}

} // namespace
} // namespace editor::urdf
