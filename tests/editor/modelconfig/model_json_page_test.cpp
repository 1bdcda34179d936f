/*
 * Edits a JSON object as text and checks which object the page gives back. Text that parses to an
 * object replaces the loaded one as a whole; other text shows a warning, and the page keeps
 * returning what setJson gave it.
 */
#include "modelconfig/model_json_page.h"

#include "support/qt_application.h"
#include "widgets/json_editor.h"

#include <boost/json/parse.hpp>

#include <QLabel>

#include <gtest/gtest.h>

namespace editor::testing {
namespace {

boost::json::object jsonPageObject(const char* text)
{
    return boost::json::parse(text).as_object();
}

TEST(ModelJsonPage, objectTextIsTakenOverEntirely)
{
    rw::test::qtApplication();
    ModelJsonPage page(nullptr);
    // A page that was never loaded returns an empty object without a warning, although emptying
    // the text later does warn.
    EXPECT_EQ(page.json(), boost::json::object());
    EXPECT_TRUE(page.warning()->isHidden());
    page.setJson(jsonPageObject(R"({"keep": 1, "drop": [1, 2]})"));
    EXPECT_EQ(page.json(), jsonPageObject(R"({"keep": 1, "drop": [1, 2]})"));
    page.editor()->setPlainText(QStringLiteral(R"({"keep": 1, "added": {"x": "<b>"}})"));
    EXPECT_TRUE(page.warning()->isHidden());
    // The key "drop" is gone: the text replaces the object and is not merged into it.
    EXPECT_EQ(page.json(), jsonPageObject(R"({"keep": 1, "added": {"x": "<b>"}})"));
}

TEST(ModelJsonPage, textThatIsNoObjectWarnsAndKeepsTheLoadedObject)
{
    rw::test::qtApplication();
    ModelJsonPage page(nullptr);
    const boost::json::object loaded = jsonPageObject(R"({"a": true})");
    page.setJson(loaded);
    // Pairs of text and expected reason. An empty reason means that only the general sentence is
    // checked, as for the parse errors: no text, a trailing comma, a comment and a cut-off object.
    const std::vector<std::pair<QString, QString>> cases{
        {QString(), QString()},
        {QStringLiteral("null"), QStringLiteral("value is not an object")},
        {QStringLiteral("[1, 2]"), QStringLiteral("value is not an object")},
        {QStringLiteral(R"({"a": 1,})"), QString()},
        {QStringLiteral("{\"a\": 1 // note\n}"), QString()},
        {QStringLiteral(R"({"a": )"), QString()}};
    for (const auto& [text, message] : cases) {
        page.editor()->setPlainText(text);
        EXPECT_FALSE(page.warning()->isHidden()) << text.toStdString();
        EXPECT_TRUE(page.warning()->text().contains(QStringLiteral("Changes will not be saved.")));
        if (!message.isEmpty()) {
            EXPECT_TRUE(page.warning()->text().contains(message)) << page.warning()->text().toStdString();
        }
        // The fallback stays the object from setJson through all the cases, whatever was typed in
        // between.
        EXPECT_EQ(page.json(), loaded) << text.toStdString();
    }
    // An empty object is still an object, so it replaces the loaded one and clears the warning.
    page.editor()->setPlainText(QStringLiteral("{}"));
    EXPECT_TRUE(page.warning()->isHidden());
    EXPECT_TRUE(page.json().empty());
}

} // namespace
} // namespace editor::testing
