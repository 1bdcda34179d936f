/*
 * Checks that the model library's message streams and Qt's message functions end up in one log, in
 * the order sent, while a ScopedLogRouting object lives, and that the handlers set before it work
 * again once it is destroyed.
 */
#include "log/message_routing.h"

#include "../support/log_capture.h"
#include "support/qt_message_capture.h"

#include "rm/util/message_sink.h"

#include <QtGlobal>

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace tamsor {
namespace {

TEST(MessageRoutingTest, modelAndQtMessagesReachTheLogWithTheirSeverity)
{
    const ScopedLogRouting routing;
    // With true, the capture puts the severity number before the text, so debug, info, warning and
    // critical read as 0 to 3.
    const test::LogCapture log(true);
    rm::info() << "model " << 1;
    rm::warning() << "model warning";
    qDebug("qt debug");
    qInfo("qt info");
    qWarning("qt warning");
    qCritical("qt critical");
    EXPECT_EQ(log.text(), "1: model 1\n"
                          "2: model warning\n"
                          "0: qt debug\n"
                          "1: qt info\n"
                          "2: qt warning\n"
                          "3: qt critical\n");
}

TEST(MessageRoutingTest, theEarlierHandlersGetTheMessagesBackWhenTheRoutingEnds)
{
    std::vector<std::pair<rm::MessageLevel, std::string>> model;
    // Both captures are set before the routing, so it has handlers to displace and later put back.
    const rm::ScopedMessageHandler modelCapture(
        [&](rm::MessageLevel level, const std::string& text) { model.emplace_back(level, text); });
    const rw::test::QtMessageCapture qt;
    const test::LogCapture log;
    {
        const ScopedLogRouting routing;
        rm::warning() << "routed";
        qWarning("routed too");
    }
    rm::warning() << "back";
    qWarning("back too");

    EXPECT_EQ(log.text(), "routed\nrouted too\n");
    // A size of one also proves that "routed" did not reach the earlier handler.
    ASSERT_EQ(model.size(), 1u);
    EXPECT_EQ(model[0].second, "back");
    EXPECT_EQ(qt.all(), QStringList{QStringLiteral("back too")});
}

} // namespace
} // namespace tamsor
