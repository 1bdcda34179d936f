/*
 * Checks a proxy that shows a tree model as one flat list, with each parent directly before its
 * descendants. The fixture builds a small tree, and the tests compare the flattened texts after
 * each change to the source. They also check index mapping in both directions and the signals
 * sent, while a model tester watches the proxy throughout.
 */
#include "itemmodels/list_proxy_model.h"

#include "support/qt_application.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QStandardItemModel>

#include <gtest/gtest.h>

namespace tamsor {
namespace {

QString flat(const ListProxyModel& proxy)
{
    QStringList rows;
    for (int row = 0; row < proxy.rowCount(); ++row)
        rows << proxy.index(row, 0).data().toString();
    return rows.join(',');
}

// appendRow hands each child to its parent, and the returned item belongs to whoever inserts it
// into a model.
QStandardItem* item(const char* text, std::initializer_list<QStandardItem*> children = {})
{
    auto* result = new QStandardItem(QString::fromLatin1(text));
    for (QStandardItem* child : children)
        result->appendRow(child);
    return result;
}

class ListProxyModelTest : public ::testing::Test
{
protected:
    ListProxyModelTest()
    {
        rw::test::qtApplication();
        source.appendRow(item("A", {item("A1"), item("A2")}));
        source.appendRow(item("B"));
        proxy.setSourceModel(&source);
    }

    // The order of these members matters: they are destroyed in reverse, so the tester goes before
    // the proxy and the proxy before its source.
    QStandardItemModel source;
    ListProxyModel proxy;
    QAbstractItemModelTester tester{&proxy, QAbstractItemModelTester::FailureReportingMode::Warning};
};

TEST_F(ListProxyModelTest, listsTheTreeInPreOrderAtTopLevel)
{
    EXPECT_EQ(flat(proxy), "A,A1,A2,B");
    for (int row = 0; row < proxy.rowCount(); ++row) {
        EXPECT_FALSE(proxy.parent(proxy.index(row, 0)).isValid());
        EXPECT_EQ(proxy.rowCount(proxy.index(row, 0)), 0);
    }
    // The flat list has no child rows, yet hasChildren still answers true for A, which has
    // children in the source.
    EXPECT_TRUE(proxy.hasChildren(proxy.index(0, 0)));
    EXPECT_FALSE(proxy.mapToSource(proxy.index(4, 0)).isValid());
}

TEST_F(ListProxyModelTest, emptyWithoutSource)
{
    ListProxyModel empty;
    EXPECT_EQ(empty.rowCount(), 0);
    EXPECT_EQ(empty.columnCount(), 0);
    EXPECT_FALSE(empty.index(0, 0).isValid());
}

TEST_F(ListProxyModelTest, mapsOtherColumnsThroughTheirFirstColumn)
{
    source.setColumnCount(3);
    // Each parent in a QStandardItemModel has its own column count, so widening the top level does
    // not widen the rows below A.
    source.item(0)->setColumnCount(3);
    const QModelIndex a2 = source.index(1, 2, source.index(0, 0));
    const QModelIndex mapped = proxy.mapFromSource(a2);
    EXPECT_EQ(mapped.row(), 2);
    EXPECT_EQ(mapped.column(), 2);
    EXPECT_EQ(proxy.mapToSource(mapped), a2);
}

TEST_F(ListProxyModelTest, followsInsertionsRemovalsAndMoves)
{
    QSignalSpy inserted(&proxy, &QAbstractItemModel::rowsInserted);
    // A row that already has children arrives with its subtree in one notification.
    source.item(0)->insertRow(0, item("A0", {item("A00"), item("A01")}));
    EXPECT_EQ(flat(proxy), "A,A0,A00,A01,A1,A2,B");
    ASSERT_EQ(inserted.size(), 1);
    // Arguments 1 and 2 are the first and last new row. A is row 0, so A0, A00 and A01 take rows 1
    // to 3.
    EXPECT_EQ(inserted.front().at(1).toInt(), 1);
    EXPECT_EQ(inserted.front().at(2).toInt(), 3);

    // Behind a sibling that has children, after its whole subtree.
    source.item(0)->insertRow(1, item("A05"));
    EXPECT_EQ(flat(proxy), "A,A0,A00,A01,A05,A1,A2,B");

    // Two source rows go, A0 and A05, but four proxy rows disappear, because A0 takes its two
    // children along.
    source.item(0)->removeRows(0, 2);
    EXPECT_EQ(flat(proxy), "A,A1,A2,B");

    source.appendRow(item("C", {item("C1")}));
    EXPECT_EQ(flat(proxy), "A,A1,A2,B,C,C1");

    // A layout change rebuilds the order and carries persistent indexes along.
    QPersistentModelIndex c1 = proxy.index(5, 0);
    // Sorting reaches the children too, so A2 now comes before A1, and C1 moves from row 5 to row
    // 1.
    source.sort(0, Qt::DescendingOrder);
    EXPECT_EQ(flat(proxy), "C,C1,B,A,A2,A1");
    EXPECT_EQ(c1.row(), 1);
    EXPECT_EQ(c1.data().toString(), "C1");

    QSignalSpy changed(&proxy, &QAbstractItemModel::dataChanged);
    // After the sort A is the third top-level item but the fourth row of the proxy, because C1 is
    // listed before it.
    source.item(2)->setText("Alpha");
    EXPECT_EQ(proxy.index(3, 0).data().toString(), "Alpha");
    EXPECT_EQ(changed.size(), 1);

    source.clear();
    EXPECT_EQ(proxy.rowCount(), 0);
}

} // namespace
} // namespace tamsor
