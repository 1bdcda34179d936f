/*
 * Constructs a calibration record from its name, without any measurements.
 */
#include "rm/model/calibration.h"

#include <utility>

namespace rm {

Calibration::Calibration(std::string name) : name(std::move(name)) {}

Calibration::~Calibration() = default;

} // namespace rm
