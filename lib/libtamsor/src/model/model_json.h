#pragma once

#include "model/json_conversions.h"
#include "model/model_properties.h"

namespace tamsor {

// Reads "model.json" in either layout. A strict read fails on a missing
// required member; a lenient one logs it and goes on. The strictness holds for
// this read only (see ModelReadStrictness). Members without a field are kept in
// unknownMembers.
ModelProperties modelPropertiesFromJson(const boost::json::object& object, bool strict);

// Writes the record in the layout of format (1: legacy, anything else: current)
// and merges its unknownMembers back in. With strict, format 1 requires exactly
// one robot with one tool and one station.
boost::json::object modelPropertiesToJson(const ModelProperties& properties, int format, bool strict = false);

ProcessType operationTypeFromJson(const boost::json::value& value);
KinematicsType kinematicsTypeFromJson(const boost::json::value& value);
RobotMake robotMakeFromJson(const boost::json::value& value);
boost::json::value operationTypeToJson(ProcessType value);
boost::json::value kinematicsTypeToJson(KinematicsType value);
boost::json::value robotMakeToJson(RobotMake value);

RobotProps robotPropsFromJson(const boost::json::value& value);
ToolProps toolPropsFromJson(const boost::json::value& value);
WorkStationProps workStationPropsFromJson(const boost::json::value& value);
TaskProps taskPropsFromJson(const boost::json::value& value);
VisionSensorProps visionSensorPropsFromJson(const boost::json::value& value);
ReferenceLinkProps referenceLinkPropsFromJson(const boost::json::value& value);
KinematicsProps kinematicsPropsFromJson(const boost::json::value& value);
SingularityThresholds singularityThresholdsFromJson(const boost::json::value& value);
LaserSensorProps laserSensorPropsFromJson(const boost::json::value& value);
NozzleTouchProps nozzleTouchPropsFromJson(const boost::json::value& value);
PlanningParameters planningParametersFromJson(const boost::json::value& value);
GroupStateProps groupStatePropsFromJson(const boost::json::value& value);
SenseStateProps senseStatePropsFromJson(const boost::json::value& value);

boost::json::object robotPropsToJson(const RobotProps& props);
boost::json::object toolPropsToJson(const ToolProps& props);
boost::json::object workStationPropsToJson(const WorkStationProps& props);
boost::json::object taskPropsToJson(const TaskProps& props);
boost::json::object visionSensorPropsToJson(const VisionSensorProps& props);
boost::json::object referenceLinkPropsToJson(const ReferenceLinkProps& props);
boost::json::object kinematicsPropsToJson(const KinematicsProps& props);
boost::json::object singularityThresholdsToJson(const SingularityThresholds& props);
boost::json::object laserSensorPropsToJson(const LaserSensorProps& props);
boost::json::object nozzleTouchPropsToJson(const NozzleTouchProps& props);
boost::json::object planningParametersToJson(const PlanningParameters& props);
boost::json::object groupStatePropsToJson(const GroupStateProps& props);
boost::json::object senseStatePropsToJson(const SenseStateProps& props);

// The JSON library's conversions of the model types, so that lists and
// optionals of records convert element by element through the functions above.
#define TAMSOR_MODEL_JSON_CONVERSION(Type)                                                                             \
    Type tag_invoke(boost::json::value_to_tag<Type>, const boost::json::value& value);                                 \
    void tag_invoke(boost::json::value_from_tag, boost::json::value& value, const Type& props);
TAMSOR_MODEL_JSON_CONVERSION(ProcessType)
TAMSOR_MODEL_JSON_CONVERSION(KinematicsType)
TAMSOR_MODEL_JSON_CONVERSION(RobotMake)
TAMSOR_MODEL_JSON_CONVERSION(RobotProps)
TAMSOR_MODEL_JSON_CONVERSION(ToolProps)
TAMSOR_MODEL_JSON_CONVERSION(WorkStationProps)
TAMSOR_MODEL_JSON_CONVERSION(TaskProps)
TAMSOR_MODEL_JSON_CONVERSION(VisionSensorProps)
TAMSOR_MODEL_JSON_CONVERSION(ReferenceLinkProps)
TAMSOR_MODEL_JSON_CONVERSION(KinematicsProps)
TAMSOR_MODEL_JSON_CONVERSION(SingularityThresholds)
TAMSOR_MODEL_JSON_CONVERSION(LaserSensorProps)
TAMSOR_MODEL_JSON_CONVERSION(NozzleTouchProps)
TAMSOR_MODEL_JSON_CONVERSION(PlanningParameters)
TAMSOR_MODEL_JSON_CONVERSION(GroupStateProps)
TAMSOR_MODEL_JSON_CONVERSION(SenseStateProps)
#undef TAMSOR_MODEL_JSON_CONVERSION

} // namespace tamsor
