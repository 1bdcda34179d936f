#pragma once

#include <QMetaType>

#include <cstdint>
#include <map>
#include <string_view>
#include <vector>

namespace boost::json {
class value;
}

namespace tamsor {

// Enumerations of the cell model. "model.json" stores them as the texts of the
// tables below; readers match those texts ignoring letter case and fall back
// silently to the enumeration's default (see enumFromText).

// The process of a format-1 "model.json" (member "operation").
enum class ProcessType : std::int32_t
{
    Welding = 0,
    Grinding = 1,
    Unknown = 2,
};

// The kinematic family of a robot.
enum class KinematicsType : std::int32_t
{
    SixDofSphericalWrist = 0,
    SevenDofUpperArm = 1,
    UniversalRobot = 2,
    OffsetWrist = 3,
    FiveDofLinear = 4,
};

// The maker of a robot (member "make" of a robot record).
enum class RobotMake : std::int32_t
{
    Unknown = 0,
    Abb = 1,
    Fanuc = 2,
    Kuka = 3,
    UniversalRobot = 4,
    Yaskawa = 5,
    Kawasaki = 6,
    Reis = 7,
    Otc = 8,
    Doosan = 9,
    Panasonic = 10,
    EliteRobots = 11,
    Qjar = 12,
    CRobotP = 13,
};

extern const std::map<ProcessType, const char*> processTypeNames;
extern const std::map<KinematicsType, const char*> kinematicsTypeNames;
extern const std::map<RobotMake, const char*> robotMakeNames;

// Labels of the robot form (source texts; the form translates them).
extern const std::map<KinematicsType, const char*> kinematicsTypeLabels;
extern const std::map<RobotMake, const char*> robotMakeLabels;
// The order of the robot form's make selector: "Other" first, then by label.
extern const std::vector<RobotMake> robotMakeSelectorOrder;
// The "generator" that a format-1 "model.json" derives from the make; makes
// without one are absent.
extern const std::map<RobotMake, const char*> robotMakeGenerators;

// Letter case is folded for ASCII only, so the result never depends on the
// user's locale (under a Turkish locale "I" and "i" still match).
bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b);

template <typename E>
struct EnumTraits;

template <>
struct EnumTraits<ProcessType>
{
    static const std::map<ProcessType, const char*>& names() { return processTypeNames; }
    static constexpr ProcessType fallback = ProcessType::Unknown;
};

template <>
struct EnumTraits<KinematicsType>
{
    static const std::map<KinematicsType, const char*>& names() { return kinematicsTypeNames; }
    static constexpr KinematicsType fallback = KinematicsType::SixDofSphericalWrist;
};

template <>
struct EnumTraits<RobotMake>
{
    static const std::map<RobotMake, const char*>& names() { return robotMakeNames; }
    static constexpr RobotMake fallback = RobotMake::Unknown;
};

// The text that "model.json" stores for a value. A value outside the
// enumeration throws std::out_of_range.
template <typename E>
const char* enumToText(E value)
{
    return EnumTraits<E>::names().at(value);
}

// The first value whose text matches, ignoring ASCII letter case; the
// enumeration's fallback when none does.
template <typename E>
E enumFromText(std::string_view text)
{
    for (const auto& [value, name] : EnumTraits<E>::names()) {
        if (equalsIgnoringAsciiCase(text, name))
            return value;
    }
    return EnumTraits<E>::fallback;
}

// As enumFromText for a JSON string; any other JSON value gives the fallback.
template <typename E>
E enumFromJson(const boost::json::value& value);

extern template ProcessType enumFromJson<ProcessType>(const boost::json::value&);
extern template KinematicsType enumFromJson<KinematicsType>(const boost::json::value&);
extern template RobotMake enumFromJson<RobotMake>(const boost::json::value&);

} // namespace tamsor

Q_DECLARE_METATYPE(tamsor::RobotMake)
