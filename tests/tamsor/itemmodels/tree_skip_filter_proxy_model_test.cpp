/*
 * Exercises a proxy model that hides chosen tree rows, lifts their shown descendants to the
 * nearest shown ancestor, and folds the hidden rows into that ancestor. A small subclass decides
 * by row text which rows are hidden and which may be folded, and the fixture puts it over a source
 * tree of uniquely named items. Tests change the set of hidden names, then compare the proxy's
 * children as comma-joined text and map indexes in both directions. The later tests edit or
 * replace the source and watch the proxy's signals.
 */
#include "itemmodels/tree_skip_filter_proxy_model.h"

#include "support/qt_application.h"

#include <QAbstractItemModelTester>
#include <QImage>
#include <QPixmap>
#include <QSignalSpy>
#include <QStandardItemModel>

#include <gtest/gtest.h>

namespace tamsor {
namespace {

// Skips the rows whose text is in skipped, folds none of those in refused.
class NamedSkipModel : public TreeSkipFilterProxyModel
{
public:
    QSet<QString> skipped;
    QSet<QString> refused;

    // The new names are swapped in between the two reset calls, so attached views and testers drop
    // the indexes they took under the old set.
    void setSkipped(const QSet<QString>& names)
    {
        beginResetModel();
        skipped = names;
        endResetModel();
    }

protected:
    // The row arrives in source coordinates, so the text is read from the source model. Asking the
    // proxy itself would need the very mapping this answer helps to build.
    bool showRow(int row, const QModelIndex& parent) const override
    {
        return !skipped.contains(sourceModel()->index(row, 0, parent).data().toString());
    }
    bool acceptRow(int row, const QModelIndex& parent) const override
    {
        return !refused.contains(sourceModel()->index(row, 0, parent).data().toString());
    }
};

// appendRow hands each child to its parent item, so only the outermost item is left for the caller
// to give to a model or another item.
QStandardItem* treeItem(const char* text, std::initializer_list<QStandardItem*> children = {})
{
    auto* result = new QStandardItem(QString::fromLatin1(text));
    for (QStandardItem* child : children)
        result->appendRow(child);
    return result;
}

QString children(const QAbstractItemModel& model, const QModelIndex& parent = {})
{
    QStringList rows;
    for (int row = 0; row < model.rowCount(parent); ++row)
        rows << model.index(row, 0, parent).data().toString();
    return rows.join(',');
}

QString texts(const QModelIndexList& indexes)
{
    QStringList rows;
    for (const QModelIndex& index : indexes)
        rows << index.data().toString();
    return rows.join(',');
}

QIcon squareIcon(Qt::GlobalColor colour)
{
    QPixmap pixmap(16, 16);
    pixmap.fill(colour);
    return QIcon(pixmap);
}

class TreeSkipFilterProxyModelTest : public ::testing::Test
{
protected:
    TreeSkipFilterProxyModelTest()
    {
        rw::test::qtApplication();
        // P: A, B (B1, B2 (B2a)), C, D (D1); Q after P.
        source.appendRow(
            treeItem("P", {treeItem("A"), treeItem("B", {treeItem("B1"), treeItem("B2", {treeItem("B2a")})}),
                           treeItem("C"), treeItem("D", {treeItem("D1")})}));
        source.appendRow(treeItem("Q"));
        proxy.setSourceModel(&source);
    }

    // The search starts at the first top-level row, descends recursively and stops at one hit, so
    // it relies on texts being unique in the tree. An unknown text gives an invalid index.
    QModelIndex sourceIndex(const QString& text) const
    {
        const QModelIndexList hits =
            source.match(source.index(0, 0), Qt::DisplayRole, text, 1, Qt::MatchExactly | Qt::MatchRecursive);
        return hits.value(0);
    }
    // Looked up afresh on each call, since a plain index kept across an edit of the source could
    // be stale. An unknown text gives a null pointer.
    QStandardItem* sourceItem(const QString& text) const { return source.itemFromIndex(sourceIndex(text)); }

    // Declared before the proxy and so destroyed after it: the proxy never outlives the source it
    // was given in the constructor.
    QStandardItemModel source;
    NamedSkipModel proxy;
};

TEST_F(TreeSkipFilterProxyModelTest, showingEveryRowMirrorsTheSourceAndRoundTrips)
{
    QAbstractItemModelTester tester(&proxy, QAbstractItemModelTester::FailureReportingMode::Warning);
    ASSERT_EQ(children(proxy), "P,Q");
    const QModelIndex p = proxy.index(0, 0);
    EXPECT_EQ(children(proxy, p), "A,B,C,D");
    for (const char* name : {"P", "A", "B", "B1", "B2", "B2a", "C", "D", "D1", "Q"}) {
        SCOPED_TRACE(name);
        const QModelIndex x = sourceIndex(name);
        const QModelIndex mapped = proxy.mapFromSource(x);
        EXPECT_EQ(mapped.data().toString(), name);
        EXPECT_EQ(mapped.row(), x.row());
        EXPECT_EQ(proxy.mapToSource(mapped), x);
        EXPECT_EQ(proxy.mapToSource(mapped.parent()), x.parent());
    }
    EXPECT_EQ(proxy.columnCount(p), 1);
    // The requested column is carried through into the index, even though columnCount() has just
    // reported a single column.
    EXPECT_EQ(proxy.index(1, 2, p).column(), 2);
}

TEST_F(TreeSkipFilterProxyModelTest, skippedRowsLiftTheirShownRowsLevelByLevel)
{
    proxy.setSkipped({"B", "B2", "D"});
    QAbstractItemModelTester tester(&proxy, QAbstractItemModelTester::FailureReportingMode::Warning);
    const QModelIndex p = proxy.index(0, 0);
    // The order is by depth in the source, not by branch: A and C from the first level, B1 and D1
    // from under B and D, then B2a from under B2.
    EXPECT_EQ(children(proxy, p), "A,C,B1,D1,B2a");
    const QModelIndex b2a = proxy.index(4, 0, p);
    EXPECT_EQ(b2a.parent(), p);
    EXPECT_EQ(proxy.mapToSource(b2a), sourceIndex("B2a"));
    EXPECT_EQ(proxy.mapFromSource(sourceIndex("B2a")), b2a);
    // A skipped row maps to its nearest shown ancestor.
    EXPECT_EQ(proxy.mapFromSource(sourceIndex("B2")), p);
    EXPECT_EQ(proxy.mapFromSource(sourceIndex("D")), p);
    // The folded rows are listed depth first, unlike the lifted children: B, then B2 below it, and
    // only then D.
    EXPECT_EQ(texts(proxy.childSources(p)), "B,B2,D");
}

TEST_F(TreeSkipFilterProxyModelTest, aSkippedTopLevelRowMapsToNothingAndLiftsItsRows)
{
    proxy.setSkipped({"P"});
    // Q stays first because it is on the top level itself, while A to D come from one level down.
    EXPECT_EQ(children(proxy), "Q,A,B,C,D");
    EXPECT_FALSE(proxy.mapFromSource(sourceIndex("P")).isValid());
    EXPECT_EQ(proxy.mapFromSource(sourceIndex("B2")).parent().data().toString(), "B");
}

TEST_F(TreeSkipFilterProxyModelTest, aRefusedSkippedRowIsNotFoldedButItsShownRowsStay)
{
    // Assigned without a reset of its own, so it has to come before setSkipped(), whose reset then
    // covers both sets.
    proxy.refused = {"B"};
    proxy.setSkipped({"B", "B2", "D"});
    const QModelIndex p = proxy.index(0, 0);
    EXPECT_EQ(children(proxy, p), "A,C,B1,D1,B2a");
    // Refusing B also keeps B2 below it out of the folded list, although B2 is not refused itself.
    // The children above are the same as without the refusal.
    EXPECT_EQ(texts(proxy.childSources(p)), "D");
}

TEST_F(TreeSkipFilterProxyModelTest, foldedIconsWidenTheStripGreyed)
{
    sourceItem("P")->setIcon(squareIcon(Qt::red));
    sourceItem("B")->setIcon(squareIcon(Qt::blue));
    sourceItem("D")->setIcon(squareIcon(Qt::green));
    proxy.setSkipped({"B", "B2", "D"});
    const QVariant decoration = proxy.index(0, 0).data(Qt::DecorationRole);
    // With folded icons the role yields a pixmap strip instead of the QIcon that was set on the
    // item.
    ASSERT_EQ(decoration.typeId(), QMetaType::QPixmap);
    const QImage strip = decoration.value<QPixmap>().toImage();
    // B2 has no icon and does not count: two folded icons, three squares.
    EXPECT_EQ(strip.size(), QSize(48, 16));
    EXPECT_EQ(strip.pixelColor(8, 8), QColor(Qt::red));
    // Squares are 16 wide, so their centres lie at x = 8, 24 and 40: the item's own icon first,
    // then B, then D.
    const QColor blue = strip.pixelColor(24, 8);
    EXPECT_NE(blue, QColor(Qt::blue)) << "folded icons are drawn greyed";
    EXPECT_GT(blue.alpha(), 0);
    EXPECT_GT(strip.pixelColor(40, 8).alpha(), 0);

    // An item without an icon keeps the source's value even with folded icons.
    sourceItem("P")->setData(QVariant(), Qt::DecorationRole);
    EXPECT_FALSE(proxy.index(0, 0).data(Qt::DecorationRole).isValid());
    // An item whose folded rows have no icon keeps its own icon.
    proxy.setSkipped({"B2"});
    sourceItem("B")->setIcon(squareIcon(Qt::blue));
    EXPECT_EQ(proxy.mapFromSource(sourceIndex("B")).data(Qt::DecorationRole).typeId(), QMetaType::QIcon);
}

TEST_F(TreeSkipFilterProxyModelTest, removalSlotsAnnounceOnlyTheShownRows)
{
    proxy.setSkipped({"B"});
    QSignalSpy aboutToRemove(&proxy, &QAbstractItemModel::rowsAboutToBeRemoved);
    QSignalSpy removed(&proxy, &QAbstractItemModel::rowsRemoved);
    const QModelIndex p = sourceIndex("P");

    struct Case
    {
        int first;
        int last;
        int announcedFirst; // -1: nothing announced
        int announcedLast;
    };
    // A skipped first row announces nothing; A..C with B skipped between is two rows.
    for (const Case& c : {Case{1, 2, -1, -1}, Case{0, 2, 0, 1}}) {
        aboutToRemove.clear();
        removed.clear();
        // The slots are called by hand and the source keeps its rows, so what is announced comes
        // from the row mapping alone.
        proxy.sourceRowsAboutToBeRemoved(p, c.first, c.last);
        proxy.sourceRowsRemoved(p, c.first, c.last);
        if (c.announcedFirst < 0) {
            EXPECT_EQ(aboutToRemove.count(), 0);
            EXPECT_EQ(removed.count(), 0);
        } else {
            ASSERT_EQ(aboutToRemove.count(), 1);
            // Arguments 1 and 2 of the signal are the first and last row; argument 0 is the
            // parent.
            EXPECT_EQ(aboutToRemove[0][1].toInt(), c.announcedFirst);
            EXPECT_EQ(aboutToRemove[0][2].toInt(), c.announcedLast);
            EXPECT_EQ(removed.count(), 1);
        }
    }
    // An unpaired end ends nothing.
    proxy.sourceRowsRemoved(p, 0, 0);
    proxy.sourceRowsMoved(p, 0, 0, p, 2);
    // The one signal counted is left over from the second case; each pass clears both spies before
    // its own pair of calls.
    EXPECT_EQ(removed.count(), 1);
}

TEST_F(TreeSkipFilterProxyModelTest, sourceChangesResetTheProxyAndKeepItConsistent)
{
    proxy.setSkipped({"B", "D"});
    QAbstractItemModelTester tester(&proxy, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QSignalSpy resets(&proxy, &QAbstractItemModel::modelReset);
    const QModelIndex p = proxy.index(0, 0);
    // Has to be valid before the edits, or the final check that a reset drops it would prove
    // nothing.
    const QPersistentModelIndex c = proxy.index(1, 0, p);
    ASSERT_EQ(c.data().toString(), "C");

    sourceItem("B")->removeRow(0); // B1 goes
    EXPECT_EQ(children(proxy, proxy.index(0, 0)), "A,C,B2,D1");
    sourceItem("P")->insertRow(0, treeItem("A0"));
    // takeRow() detaches D1 without deleting it, so the same item can be appended under B2 on the
    // next line.
    QList<QStandardItem*> moved = sourceItem("D")->takeRow(0);
    sourceItem("B2")->appendRow(moved);
    // The row of B is looked up again because inserting A0 moved it from 1 to 2.
    sourceItem("P")->removeRow(sourceIndex("B").row()); // B, B2, B2a and D1 go
    EXPECT_EQ(children(proxy, proxy.index(0, 0)), "A0,A,C");
    // Five edits were made above; the test asks for at least four resets and leaves the exact
    // number open.
    EXPECT_GE(resets.count(), 4);
    EXPECT_FALSE(c.isValid()) << "a reset drops persistent indexes";
}

TEST_F(TreeSkipFilterProxyModelTest, aReplacedSourceNoLongerReachesTheProxy)
{
    QStandardItemModel other;
    other.appendRow(treeItem("X"));
    proxy.setSourceModel(&other);
    proxy.setSourceModel(&other);
    // Created after both setSourceModel() calls, so resets caused by setting the source are not
    // counted.
    QSignalSpy resets(&proxy, &QAbstractItemModel::modelReset);
    source.appendRow(treeItem("R"));
    EXPECT_EQ(resets.count(), 0);
    other.appendRow(treeItem("Y"));
    EXPECT_EQ(resets.count(), 1) << "one connection per signal, however often the source is set";
    EXPECT_EQ(children(proxy), "X,Y");
}

} // namespace
} // namespace tamsor
