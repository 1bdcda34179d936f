/*
 * Fills and reads combo boxes whose entries carry a record's UUID as text in their item data.
 * Filling, selecting and reading back share that text form, so an entry is found by its data and
 * not by its label. chosenRecord needs the same noneUuid that the box was filled with.
 */
#include "modelconfig/record_choice.h"

#include "modelconfig/model_form.h"

#include "icons/icons.h"
#include "model/model_properties.h"

#include <QComboBox>
#include <QCoreApplication>

namespace editor {

QVariant uuidData(const tamsor::Uuid& uuid)
{
    return ModelForm::formatUuid(uuid);
}

namespace {

// Text that parseUuid rejects with invalid_argument counts as no choice.
std::optional<tamsor::Uuid> dataUuid(const QVariant& data)
{
    try {
        return tamsor::parseUuid(data.toString().toStdString());
    } catch (const std::invalid_argument&) {
        return std::nullopt;
    }
}

} // namespace

// The body lives here, so each record type in use needs an explicit instantiation below.
template <typename Record>
void fillRecordChoice(QComboBox* box, const QString& none, const tamsor::Uuid& noneUuid,
                      const std::vector<Record>& records, const QString& pattern)
{
    box->clear();
    box->addItem(none, uuidData(noneUuid));
    int position = 1;
    for (const Record& record : records) {
        box->addItem(record.name.empty() ? pattern.arg(position) : QString::fromStdString(record.name),
                     uuidData(record.uuid));
        // Named records count too: an unnamed one after a named one gets number 2.
        ++position;
    }
}

template void fillRecordChoice(QComboBox*, const QString&, const tamsor::Uuid&, const std::vector<tamsor::RobotProps>&,
                               const QString&);
template void fillRecordChoice(QComboBox*, const QString&, const tamsor::Uuid&,
                               const std::vector<tamsor::WorkStationProps>&, const QString&);

void selectRecord(QComboBox* box, const std::optional<tamsor::Uuid>& uuid)
{
    if (!uuid) {
        box->setCurrentIndex(0);
        return;
    }
    const QVariant data = uuidData(*uuid);
    // Runs backwards so that the last of several equal UUIDs wins: with matches at 1 and 3, entry
    // 3 is selected.
    for (int index = box->count() - 1; index >= 0; --index) {
        if (box->itemData(index) == data) {
            box->setCurrentIndex(index);
            return;
        }
    }
    // The entry carries the UUID as data, so chosenRecord returns it and a repeated call finds it.
    box->addItem(tamsor::icon(tamsor::Icon::Warning),
                 QCoreApplication::translate("editor::ModelForm", "(missing: %1)").arg(data.toString()), data);
    box->setCurrentIndex(box->count() - 1);
}

std::optional<tamsor::Uuid> chosenRecord(const QComboBox* box, const tamsor::Uuid& noneUuid)
{
    const std::optional<tamsor::Uuid> uuid = dataUuid(box->currentData());
    if (!uuid || *uuid == noneUuid)
        return std::nullopt;
    return uuid;
}

} // namespace editor
