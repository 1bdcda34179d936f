/*
 * Offers a JSON object as editable text and gives back either the parsed text or the object last
 * loaded. The warning and json() go through the same parser, so the warning is visible exactly
 * when json() would fall back to the loaded object.
 */
#include "modelconfig/model_json_page.h"

#include "modelconfig/json_text.h"

#include "icons/icons.h"
#include "json/json_utils.h"
#include "widgets/json_editor.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace editor {

ModelJsonPage::ModelJsonPage(urdf::World* /*world*/, QWidget* parent)
    : QWidget(parent), json_(new JsonEditor(this)), jsonWarnIcon_(new QLabel(this)), jsonWarn_(new QLabel(this))
{
    json_->setObjectName(QStringLiteral("json"));
    json_->setAcceptRichText(false);
    jsonWarnIcon_->setObjectName(QStringLiteral("jsonWarnIcon"));
    jsonWarnIcon_->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
    jsonWarnIcon_->setPixmap(tamsor::icon(tamsor::Icon::Warning).pixmap(16, 16));
    jsonWarn_->setObjectName(QStringLiteral("jsonWarn"));
    jsonWarn_->setWordWrap(true);
    jsonWarnIcon_->hide();
    jsonWarn_->hide();

    auto* layout = new QVBoxLayout(this);
    layout->setObjectName(QStringLiteral("verticalLayout"));
    layout->addWidget(json_);
    auto* warningRow = new QHBoxLayout();
    warningRow->setObjectName(QStringLiteral("horizontalLayout_2"));
    warningRow->addWidget(jsonWarnIcon_);
    warningRow->addWidget(jsonWarn_);
    layout->addLayout(warningRow);

    // Connected before the first setJson(), so the initial text is already validated like any
    // later edit.
    connect(json_, &QTextEdit::textChanged, this, &ModelJsonPage::validate);
    setJson({});
}

void ModelJsonPage::setJson(const boost::json::object& json)
{
    // Stored before the text is set: setPlainText() emits textChanged, and a slot that calls
    // json() at that point must already fall back to the new object.
    loaded_ = json;
    json_->setPlainText(QString::fromStdString(tamsor::toPrettyJson(loaded_)));
}

boost::json::object ModelJsonPage::json() const
{
    if (std::optional<boost::json::object> parsed = parseJsonObject(json_->toPlainText()))
        return std::move(*parsed);
    return loaded_;
}

void ModelJsonPage::validate()
{
    QString error;
    const bool valid = parseJsonObject(json_->toPlainText(), &error).has_value();
    // Line breaks are replaced before the error is inserted, so only the template's own break
    // becomes a tag, and the parser's message is escaped to show as plain text.
    jsonWarn_->setText(tr("<span style='color:#cc0000;'>Changes will not be saved.\n%1</span>")
                           .replace(QLatin1Char('\n'), QStringLiteral("<br />"))
                           .arg(error.toHtmlEscaped()));
    jsonWarnIcon_->setVisible(!valid);
    jsonWarn_->setVisible(!valid);
}

} // namespace editor

#include "moc_model_json_page.cpp"
