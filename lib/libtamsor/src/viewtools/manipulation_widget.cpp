#include "viewtools/manipulation_widget.h"

#include "viewer/manipulator/manipulator_helper.h"
#include "widgets/transform_widget.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QRadioButton>
#include <QSettings>
#include <QSignalBlocker>
#include <QStyle>
#include <QTextLayout>

#include <algorithm>
#include <utility>
#include <vector>

namespace tamsor {

namespace {

// A wrapped text that asks for the height its lines take at the width it is given: a dock lays its
// content out by minimum heights and would cut the lines off. It asks for no more width than a few
// characters, so that a long word (a group's name) cannot widen the panel, and with it the window:
// such a word breaks where the line ends.
class WrappedNotice : public QLabel
{
public:
    using QLabel::QLabel;

    QSize minimumSizeHint() const override
    {
        if (text().isEmpty())
            return QLabel::minimumSizeHint();
        const QMargins margins = contentsMargins();
        return {fontMetrics().averageCharWidth() * 10 + margins.left() + margins.right(),
                heightForWidth(countingWidth() + margins.left() + margins.right())};
    }

    QSize sizeHint() const override { return text().isEmpty() ? QLabel::sizeHint() : minimumSizeHint(); }

    int heightForWidth(int width) const override
    {
        if (text().isEmpty())
            return QLabel::heightForWidth(width);
        const QMargins margins = contentsMargins();
        const int lines = static_cast<int>(lineBreaks(width - margins.left() - margins.right()).size());
        return lines * fontMetrics().lineSpacing() + margins.top() + margins.bottom();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        const QRect area = contentsRect();
        int top = area.top();
        for (const auto& [start, length] : lineBreaks(area.width())) {
            style()->drawItemText(&painter, QRect(area.left(), top, area.width(), fontMetrics().lineSpacing()),
                                  Qt::AlignLeft | Qt::AlignVCenter, palette(), isEnabled(),
                                  text().mid(start, length).trimmed(), foregroundRole());
            top += fontMetrics().lineSpacing();
        }
    }

    void resizeEvent(QResizeEvent* event) override
    {
        const int before = minimumSizeHint().height();
        QLabel::resizeEvent(event);
        if (minimumSizeHint().height() != before)
            updateGeometry();
    }

private:
    // Before its first layout the label may be a few pixels wide: the lines are counted at the
    // width of a narrow panel at least, so that no such width asks for a tall panel.
    int countingWidth() const { return std::max(contentsRect().width(), 30 * fontMetrics().averageCharWidth()); }

    // Start and length of each line of the text wrapped to width: at word boundaries, and inside
    // a word only where it is wider than the line.
    std::vector<std::pair<int, int>> lineBreaks(int width) const
    {
        QTextLayout layout(text(), font());
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        std::vector<std::pair<int, int>> breaks;
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(std::max(1, width));
            breaks.emplace_back(line.textStart(), line.textLength());
        }
        layout.endLayout();
        return breaks;
    }
};

const QString kTransformFrameKey = QStringLiteral("ManipulationWidget/transformFrame");
const QString kTransformTypeKey = QStringLiteral("ManipulationWidget/transformType");

} // namespace

ManipulationWidget::ManipulationWidget(ManipulatorHelper* helper, QWidget* parent)
    : QWidget(parent), helper(helper), transform(new TransformWidget(this)), frames(new QComboBox(this)),
      local(new QRadioButton(tr("Local"), this)), global(new QRadioButton(tr("Global"), this)),
      frameGroup(new QButtonGroup(this)), unreachable(new QLabel(tr("No solution for this pose"), this)),
      notice(new WrappedNotice(this))
{
    transform->setEnabled(false);
    unreachable->setObjectName(QStringLiteral("unreachable"));
    unreachable->setStyleSheet(QStringLiteral("color: #cc0000;"));
    unreachable->setWordWrap(true);
    unreachable->hide();
    notice->setObjectName(QStringLiteral("notice"));
    notice->setWordWrap(true);
    notice->setTextFormat(Qt::PlainText);
    frameGroup->addButton(local);
    frameGroup->addButton(global);
    auto* layout = new QGridLayout(this);
    layout->addWidget(frames, 0, 0, 1, 2);
    layout->addWidget(local, 1, 0, Qt::AlignCenter);
    layout->addWidget(global, 1, 1, Qt::AlignCenter);
    layout->addWidget(transform, 2, 0, 1, 2);
    layout->addWidget(unreachable, 3, 0, 1, 2);
    layout->addWidget(notice, 4, 0, 1, 2);
    // The panel is never squeezed below what its rows need: a notice takes room of its own.
    layout->setSizeConstraint(QLayout::SetMinimumSize);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);

    QSettings settings;
    const bool globalFrame = settings.value(kTransformFrameKey, false).toBool();
    const int type = settings.value(kTransformTypeKey, 0).toInt();
    (globalFrame ? global : local)->setChecked(true);
    helper->setGlobal(globalFrame);
    helper->setFrame(type);

    connect(frames, &QComboBox::currentIndexChanged, this, &ManipulationWidget::transformTypeChanged);
    connect(frameGroup, &QButtonGroup::buttonClicked, this, &ManipulationWidget::transformFrameChanged);
    connect(transform, &TransformWidget::transformChanged, this, &ManipulationWidget::transformChanged);
    connect(helper, &ManipulatorHelper::transformChanged, this, &ManipulationWidget::manipulatorTransformChanged);
    connect(helper, &ManipulatorHelper::noticeChanged, this, &ManipulationWidget::showNotice);
    manipulatorTransformChanged();
    showNotice(helper->notice());
}

void ManipulationWidget::showNotice(const QString& text)
{
    notice->setText(text);
    notice->setVisible(!text.isEmpty());
    // Nothing to move and a word on why: the word takes the place of the empty fields.
    transform->setVisible(text.isEmpty() || helper->manipulation() != nullptr);
}

void ManipulationWidget::manipulatorTransformChanged()
{
    const QSignalBlocker transformBlocker(transform);
    const QSignalBlocker framesBlocker(frames);
    unreachable->hide();
    transform->setTransform(helper->transform());
    Manipulation* manipulation = helper->manipulation();
    transform->setEnabled(manipulation != nullptr);
    transform->setVisible(notice->text().isEmpty() || manipulation != nullptr);
    frames->clear();
    if (manipulation) {
        for (const std::string& name : manipulation->frames())
            frames->addItem(QString::fromStdString(name));
        frames->setCurrentIndex(helper->frame());
    }
}

void ManipulationWidget::transformChanged()
{
    if (transform->isTyping()) {
        unreachable->hide();
        helper->previewTransform(transform->transform());
        previewShown = true;
        return;
    }
    // Return or leaving a field without a change: nothing to apply, and nothing older either, since
    // the numbers follow every change of the manipulated frame. A typed value taken back (Escape)
    // shows where the frame is again, and what its preview moved goes back there.
    if (transform->shows(helper->transform())) {
        if (std::exchange(previewShown, false))
            helper->previewTransform(helper->transform());
        return;
    }
    previewShown = false;
    apply(transform->transform(), transform->editRun());
}

void ManipulationWidget::apply(const Eigen::Isometry3d& pose, std::uint64_t editRun)
{
    const bool reached = helper->setTransform(pose, editRun);
    // The helper reports what it applied; a pose it dropped while busy leaves the numbers to be put right here.
    if (!transform->shows(helper->transform()))
        manipulatorTransformChanged();
    unreachable->setVisible(!reached);
}

void ManipulationWidget::transformFrameChanged()
{
    const bool globalFrame = global->isChecked();
    helper->setGlobal(globalFrame);
    QSettings().setValue(kTransformFrameKey, globalFrame);
}

void ManipulationWidget::transformTypeChanged(int index)
{
    if (index == -1)
        return;
    QSettings().setValue(kTransformTypeKey, index);
    helper->setFrame(index);
}

void ManipulationWidget::setGlobalTransform(const Eigen::Isometry3d& tf)
{
    helper->setGlobal(true);
    const bool reached = helper->setTransform(tf);
    helper->setGlobal(global->isChecked());
    unreachable->setVisible(!reached);
}

void ManipulationWidget::changeUnits()
{
    const QSignalBlocker blocker(transform);
    transform->updateUnits();
}

} // namespace tamsor

#include "moc_manipulation_widget.cpp"
