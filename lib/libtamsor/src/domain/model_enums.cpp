/*
 * Ties the enums of the cell model to text: one set of maps holds the identifiers, another the
 * labels, and enumFromJson turns a JSON value back into an enum. The maps are globals filled at
 * start-up, so initialisers of globals in other source files must not read them.
 */
#include "domain/model_enums.h"

#include <boost/json/value.hpp>

namespace tamsor {

const std::map<ProcessType, const char*> processTypeNames = {
    {ProcessType::Welding, "welding"},
    {ProcessType::Grinding, "grinding"},
    {ProcessType::Unknown, "unknown"},
};

const std::map<KinematicsType, const char*> kinematicsTypeNames = {
    {KinematicsType::SixDofSphericalWrist, "6_dof_spherical_wrist"},
    {KinematicsType::SevenDofUpperArm, "7_dof_upper_arm"},
    {KinematicsType::UniversalRobot, "universal_robot"},
    {KinematicsType::OffsetWrist, "offset_wrist"},
    {KinematicsType::FiveDofLinear, "5_dof_linear"},
};

// robotMakeLabels and robotMakeSelectorOrder cover the same makes as this map; a new make belongs
// in all three.
const std::map<RobotMake, const char*> robotMakeNames = {
    {RobotMake::Unknown, "unknown"},
    {RobotMake::Abb, "abb"},
    {RobotMake::Fanuc, "fanuc"},
    {RobotMake::Kuka, "kuka"},
    {RobotMake::UniversalRobot, "universal_robot"},
    {RobotMake::Yaskawa, "yaskawa"},
    {RobotMake::Kawasaki, "kawasaki"},
    {RobotMake::Reis, "reis"},
    {RobotMake::Otc, "otc"},
    {RobotMake::Doosan, "doosan"},
    {RobotMake::Panasonic, "panasonic"},
    {RobotMake::EliteRobots, "elite_robots"},
    {RobotMake::Qjar, "qjar"},
    {RobotMake::CRobotP, "crobotp"},
};

const std::map<KinematicsType, const char*> kinematicsTypeLabels = {
    {KinematicsType::SixDofSphericalWrist, "6 DOF, Spherical Wrist"},
    {KinematicsType::SevenDofUpperArm, "7 DOF, Upper Arm"},
    {KinematicsType::UniversalRobot, "Universal Robot"},
    {KinematicsType::OffsetWrist, "6 DOF, Offset Wrist"},
    {KinematicsType::FiveDofLinear, "5 DOF, Linear Positioner"},
};

const std::map<RobotMake, const char*> robotMakeLabels = {
    {RobotMake::Unknown, "Other"},
    {RobotMake::Abb, "ABB"},
    {RobotMake::Fanuc, "FANUC"},
    {RobotMake::Kuka, "KUKA"},
    {RobotMake::UniversalRobot, "Universal Robots"},
    {RobotMake::Yaskawa, "Yaskawa Motoman"},
    {RobotMake::Kawasaki, "Kawasaki"},
    {RobotMake::Reis, "Reis"},
    {RobotMake::Otc, "OTC"},
    {RobotMake::Doosan, "Doosan"},
    {RobotMake::Panasonic, "Panasonic"},
    {RobotMake::EliteRobots, "Elite Robots"},
    {RobotMake::Qjar, "QJAR"},
    {RobotMake::CRobotP, "CRobotP"},
};

// "Other" leads and the rest follow by label, ignoring case, so Kawasaki stands before KUKA. The
// maps cannot give this order, since they iterate by enum value.
const std::vector<RobotMake> robotMakeSelectorOrder = {
    RobotMake::Unknown, RobotMake::Abb,      RobotMake::CRobotP,        RobotMake::Doosan,  RobotMake::EliteRobots,
    RobotMake::Fanuc,   RobotMake::Kawasaki, RobotMake::Kuka,           RobotMake::Otc,     RobotMake::Panasonic,
    RobotMake::Qjar,    RobotMake::Reis,     RobotMake::UniversalRobot, RobotMake::Yaskawa,
};

// Unknown, EliteRobots, Qjar and CRobotP have no entry, so a lookup must allow for a missing key;
// at() would throw for them.
const std::map<RobotMake, const char*> robotMakeGenerators = {
    {RobotMake::Abb, "abb_rapid"},          {RobotMake::Fanuc, "fanuc_tp"},
    {RobotMake::Kuka, "kuka_krl"},          {RobotMake::UniversalRobot, "universal_robot_urp"},
    {RobotMake::Yaskawa, "yaskawa_inform"}, {RobotMake::Kawasaki, "kawasaki_as"},
    {RobotMake::Reis, "reis_rrl"},          {RobotMake::Otc, "otc"},
    {RobotMake::Doosan, "doosan_drl"},      {RobotMake::Panasonic, "panasonic_csr"},
};

namespace {

// Independent of the locale. Bytes outside a to z pass unchanged, so the letters of UTF-8 text
// beyond ASCII match only when their bytes are identical.
constexpr char asciiUpper(char c)
{
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

} // namespace

bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b)
{
    // Equal lengths are also what keeps b[i] in range in the loop.
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (asciiUpper(a[i]) != asciiUpper(b[i]))
            return false;
    }
    return true;
}

template <typename E>
E enumFromJson(const boost::json::value& value)
{
    // if_string gives null for a value of another kind, so a number or a JSON null yields the
    // fallback instead of an exception.
    if (const boost::json::string* text = value.if_string())
        return enumFromText<E>(std::string_view(text->data(), text->size()));
    return EnumTraits<E>::fallback;
}

// The template's body is visible in this source file alone, so other files can link only against
// the instantiations listed here; a further enum needs its own line.
template ProcessType enumFromJson<ProcessType>(const boost::json::value&);
template KinematicsType enumFromJson<KinematicsType>(const boost::json::value&);
template RobotMake enumFromJson<RobotMake>(const boost::json::value&);

} // namespace tamsor
