#pragma once

#include "welding/weld_operation.h"

namespace tamsor {

class Weld;
struct PassTrajectories;

// One pass of a multi-pass weld: the parent's path shifted, tilted, trimmed and
// possibly reversed. Everything but the path and its own process settings
// comes from the parent weld.
class WeldPass : public WeldOperation
{
public:
    explicit WeldPass(Weld* parent, std::string name = {});
    ~WeldPass() override;

    static std::unique_ptr<WeldPass> create(Weld* parent);
    static std::unique_ptr<WeldPass> create(Weld* parent, std::string name);

    // Re-links the parent weld into the project.
    void setProject(ProjectItem* project) override;
    // Same UUID, parent, settings and targets.
    std::unique_ptr<WeldOperation> clone() const override;
    // Same parent and settings, a fresh UUID, targets derived anew.
    std::unique_ptr<ProjectItem> duplicate() const override;

    // Forwarded to the parent; without one, null, false or 0.
    const WorkcellRobot* robot() const override;
    const WorkcellTool* tool() const override;
    UserFrame* userFrame() const override;
    bool isEnabled() const override;
    const WeldTargets& targets() const override { return targets_; }
    ProcessSettings* processSettings() const override;
    WorkpiecePositionerSettings* workpiecePositionerSettings() const override;
    ManipulatorPositionerSettings* manipulatorPositionerSettings() const override;
    bool usesTouchSensing() const override;
    int touchSensingState() const override;
    bool keepsStartOrientation() const override;

    Weld* parentWeld() const { return parentWeld_; }
    void setParentWeld(Weld* weld);
    // Re-derives the targets from the parent's; without a parent they stay.
    void updateTargets();
    ProcessSettings* passProcessSettings() const;
    ProcessSettings* startProcessSettings() const;
    ProcessSettings* endProcessSettings() const;
    bool hasStartSettings() const { return startProcessSettings() != nullptr; }
    bool hasEndSettings() const { return endProcessSettings() != nullptr; }
    // -1 when the parent does not list the pass.
    int passIndex() const;
    PassTrajectories* passTrajectories() const;

    double yOffset = 0.0;
    double zOffset = 0.0;
    double xRotation = 0.0;
    // Applied with its sign reversed unless the pass is reversed, so the wire
    // leans the same way against travel either way.
    double yRotation = 0.0;
    double startTrim = 0.0;
    double endTrim = 0.0;
    bool reversed = false;
    Uuid processSettingsId{};
    Uuid startProcessSettingsId{};
    double startLength = 0.0;
    Uuid endProcessSettingsId{};
    double endLength = 0.0;

private:
    void copySettingsTo(WeldPass& other) const;
    ProcessSettings* ownProcessSettings() const;

    Weld* parentWeld_ = nullptr;
    WeldTargets targets_;
};

} // namespace tamsor
