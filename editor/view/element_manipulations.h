#pragma once

#include "domain/manipulation.h"

#include <QList>

#include <memory>
#include <string>
#include <vector>

namespace editor {

class Document;
class SimulationWidget;
struct RobotKinematics;
namespace urdf {
class Body;
class Group;
class Joint;
class Measurement;
} // namespace urdf

// Moves joint frames, and with them everything below. Of joints that lie below one another only
// the upper one is kept; the first kept joint is the reference the others move rigidly with.
class JointManipulation : public tamsor::Manipulation
{
public:
    JointManipulation(std::vector<urdf::Joint*> joints, Document* document, SimulationWidget* view);

    void preview(const Eigen::Isometry3d& pose) override;
    void commit(const Eigen::Isometry3d& pose) override;
    void apply(const Eigen::Isometry3d& pose) override;
    Eigen::Isometry3d transform() const override;
    Eigen::Isometry3d referenceTransform() const override;
    std::vector<std::string> frames() const override;

    const std::vector<urdf::Joint*>& joints() const { return joints_; }

private:
    Eigen::Isometry3d parentPose(const urdf::Joint* joint) const;

    std::vector<urdf::Joint*> joints_;
    Document* document_;
    SimulationWidget* view_;
};

// Moves bodies relative to their links; "Set Mesh Origins" moves a mesh body's frame while its
// vertices stay where they are in the world.
class BodyManipulation : public tamsor::Manipulation
{
public:
    BodyManipulation(QList<urdf::Body*> bodies, Document* document, SimulationWidget* view);

    void preview(const Eigen::Isometry3d& pose) override;
    void commit(const Eigen::Isometry3d& pose) override;
    void apply(const Eigen::Isometry3d& pose) override;
    Eigen::Isometry3d transform() const override;
    Eigen::Isometry3d referenceTransform() const override;
    std::vector<std::string> frames() const override;

    const QList<urdf::Body*>& bodies() const { return bodies_; }

private:
    Eigen::Isometry3d linkPose(const urdf::Body* body) const;

    QList<urdf::Body*> bodies_;
    Document* document_;
    SimulationWidget* view_;
};

// Moves measurements relative to the links holding them; the markers follow the commit.
class MeasurementManipulation : public tamsor::Manipulation
{
public:
    MeasurementManipulation(std::vector<urdf::Measurement*> measurements, Document* document, SimulationWidget* view);

    void preview(const Eigen::Isometry3d& pose) override;
    void commit(const Eigen::Isometry3d& pose) override;
    void apply(const Eigen::Isometry3d& pose) override;
    Eigen::Isometry3d transform() const override;
    Eigen::Isometry3d referenceTransform() const override;
    std::vector<std::string> frames() const override;

private:
    Eigen::Isometry3d linkPose(const urdf::Measurement* measurement) const;

    std::vector<urdf::Measurement*> measurements_;
    Document* document_;
    SimulationWidget* view_;
};

// Drags a robot group's tip through its inverse kinematics: a pose preview, never an edit. A pose
// being typed is not solved for (the robot would chase every keystroke); a pose without solution
// leaves the robot where it is.
class JogManipulation : public tamsor::Manipulation
{
public:
    // Throws std::runtime_error when the group has no kinematics.
    JogManipulation(Document* document, urdf::Group* group);
    ~JogManipulation() override;

    void preview(const Eigen::Isometry3d& pose) override;
    Eigen::Isometry3d transform() const override;
    std::vector<std::string> frames() const override;
    bool previewsTypedPoses() const override { return false; }
    bool reachedLastPose() const override { return reached_; }

private:
    Document* document_;
    urdf::Group* group_;
    std::unique_ptr<RobotKinematics> kinematics_;
    bool reached_ = true;
};

} // namespace editor
