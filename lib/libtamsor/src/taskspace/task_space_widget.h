#pragma once

#include "simulation/task_space_kinematics.h"

#include <QWidget>

#include <array>
#include <atomic>
#include <map>
#include <memory>
#include <set>
#include <vector>

class QAbstractSlider;
class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QFormLayout;
class QGridLayout;
class QGroupBox;
class QLabel;
class QListWidget;
class QPushButton;
class QSlider;
class QThread;

namespace rm {
class Link;
}

namespace tamsor {

class Simulation;
class SliderSpinSync;
class WeldOperation;
enum class Quantity : int;
struct WorkcellRobot;
struct WorkcellStation;
struct WorkcellTool;

// Poses a robot's tool on a weld operation in task space: along-path
// position, torch angles, stick-out, configuration branch, the robot's free
// joint and the positioners. Every change solves all eight branches on the
// bound simulation, hands the chosen state to it and lists the outcome.
// Values are kept in millimetres and radians; the spin boxes show display units.
class TaskSpaceWidget : public QWidget
{
    Q_OBJECT

public:
    explicit TaskSpaceWidget(QWidget* parent = nullptr);
    ~TaskSpaceWidget() override;

    TaskSpaceConfig config() const;
    void setupRobot();
    TaskSpaceKinematics* kinematics() const { return kinematics_.get(); }
    // True while findSolution searches in the background.
    bool isSearching() const { return searchThread_ != nullptr; }

signals:
    void changed();

public slots:
    void updateUnits();
    void setSimulation(tamsor::Simulation* simulation);
    void setWeld(tamsor::WeldOperation* weld);
    void setAlongWeld(double t);
    void setFromConfig(const tamsor::TaskSpaceConfig& config);
    void setFirstValidConfig();
    void setMovable(bool movable);
    void updateCurrentItem();
    void updateProcessSettings();
    void resetPositionerCache();
    void on_mm_valueChanged(double value);
    bool updateKinematics();
    void updateFreeJoints();
    void findSolution();
    // Stops a running search; the previous manipulator-positioner values come back.
    void cancelSearch();

private:
    struct SearchResult;

    void buildForm();
    bool bindable() const;
    double operationLength() const;
    void addStatus(const char* icon, const QString& text);
    void finishSearch(bool found, const Eigen::VectorXd& values);
    void setSearchLocked(bool locked);
    void setBranchIcon(int item, const char* name);

    // --- the form
    QGroupBox* groupBox = nullptr;
    QGridLayout* gridLayout_4 = nullptr;
    QDoubleSpinBox* mm = nullptr;
    QSlider* mmSlider = nullptr;
    QDoubleSpinBox* ry = nullptr;
    QSlider* rySlider = nullptr;
    QDoubleSpinBox* rx = nullptr;
    QSlider* rxSlider = nullptr;
    QLabel* contactAngleLabel = nullptr;
    QDoubleSpinBox* contactAngle = nullptr;
    QSlider* contactAngleSlider = nullptr;
    QLabel* rzLabel = nullptr;
    QDoubleSpinBox* rz = nullptr;
    QSlider* rzSlider = nullptr;
    QLabel* ctwdLabel = nullptr;
    QDoubleSpinBox* ctwd = nullptr;
    QSlider* ctwdSlider = nullptr;
    QGroupBox* robotGroup = nullptr;
    QFormLayout* formLayout = nullptr;
    QComboBox* cfg = nullptr;
    QLabel* freeLabel = nullptr;
    QWidget* freeWidget = nullptr;
    QDoubleSpinBox* freeSpin = nullptr;
    QSlider* freeSlider = nullptr;
    QLabel* extaxLabel = nullptr;
    QWidget* extax = nullptr;
    QPushButton* findSolutionButton = nullptr;
    QPushButton* cancelButton = nullptr;
    QGroupBox* stationPositionerGroup = nullptr;
    QCheckBox* pExplicit = nullptr;
    QWidget* stationPVals = nullptr;
    QDoubleSpinBox* px = nullptr;
    QSlider* pxSlider = nullptr;
    QDoubleSpinBox* pz = nullptr;
    QSlider* pzSlider = nullptr;
    QWidget* stationPFree = nullptr;
    QListWidget* errors = nullptr;

    // --- the binding
    Simulation* simulation_ = nullptr;
    WeldOperation* operation_ = nullptr;
    const WorkcellRobot* robot_ = nullptr;
    const WorkcellTool* tool_ = nullptr;
    const WorkcellStation* station_ = nullptr;
    bool updating_ = false;
    bool movable_ = true;
    bool unsupported_ = false;
    int lastValidConfiguration_ = 0;
    std::unique_ptr<TaskSpaceKinematics> kinematics_;
    std::vector<double> manipulatorValues_;
    std::vector<double> workpieceValues_;
    std::map<const rm::Joint*, double> referenceAngles_;
    double torchRotation_ = 0.0;
    std::map<QDoubleSpinBox*, Quantity> workpieceQuantities_;
    std::set<const rm::Link*> toolLinks_;
    std::vector<QDoubleSpinBox*> manipulatorBoxes_;
    std::vector<QSlider*> manipulatorSliders_;
    SliderSpinSync* workAngleSync_ = nullptr;
    SliderSpinSync* travelAngleSync_ = nullptr;
    SliderSpinSync* torchRotationSync_ = nullptr;
    SliderSpinSync* stickOutSync_ = nullptr;
    // The icon name each configuration item shows (pointers to literals).
    std::array<const char*, 9> branchIcons_{};

    // --- the background search
    QThread* searchThread_ = nullptr;
    std::shared_ptr<std::atomic<bool>> searchCancel_;
    std::vector<double> savedManipulatorValues_;
};

} // namespace tamsor

Q_DECLARE_METATYPE(tamsor::TaskSpaceConfig)
