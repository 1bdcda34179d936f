#pragma once

#include "ids/uuid.h"

#include <QString>
#include <QVariant>

#include <optional>
#include <vector>

class QComboBox;

namespace editor {

// Fills a robot or station choice: the "none" entry, then one entry per record
// (its name, or the pattern with its position from 1). Shared by the forms.
template <typename Record>
void fillRecordChoice(QComboBox* box, const QString& none, const tamsor::Uuid& noneUuid,
                      const std::vector<Record>& records, const QString& pattern);
// Item data of a record's entry: its UUID text.
QVariant uuidData(const tamsor::Uuid& uuid);
// Selects the last entry of uuid, or the first ("none") entry when unset. A
// UUID that names no entry gets an entry "(missing: <uuid>)" with the warning
// icon, so that a dangling reference is shown and kept.
void selectRecord(QComboBox* box, const std::optional<tamsor::Uuid>& uuid);
// The chosen entry's UUID; unset for the "none" entry or no entry.
std::optional<tamsor::Uuid> chosenRecord(const QComboBox* box, const tamsor::Uuid& noneUuid);

} // namespace editor
