#pragma once

#include <boost/uuid/uuid.hpp>

#include <QUuid>

namespace tamsor {

// Both directions go through the 8-4-4-4-12 text, so byte i stays byte i and a round trip is exact.
QUuid toQUuid(const boost::uuids::uuid& uuid);

// Never throws: a text Boost rejects gives the nil UUID.
boost::uuids::uuid toBoostUuid(const QUuid& uuid);

} // namespace tamsor
