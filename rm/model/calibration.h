#pragma once

#include <Eigen/Geometry>

#include <map>
#include <string>
#include <vector>

namespace rm {

class Joint;
class Link;

// One measured pose of a calibration: the pose and the joint values it was
// taken at.
struct Measurement
{
    std::string name;
    Eigen::Isometry3d origin = Eigen::Isometry3d::Identity();
    std::map<const Joint*, double> jointValues;
};

// Calibration record of a robot, owned by its World.
class Calibration
{
public:
    explicit Calibration(std::string name);
    ~Calibration();

    Calibration(const Calibration&) = delete;
    Calibration& operator=(const Calibration&) = delete;

    std::string name;
    std::vector<Measurement> measurements;
    // Null when the record names no parent link.
    Link* parentLink = nullptr;
};

} // namespace rm
