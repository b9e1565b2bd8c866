// Writes a Mission in the JSON form the server sends, every member present
// and an absent optional one as null, so that it reads back to the same
// mission. The program itself never sends missions; fixtures and
// measurements build their documents with it.
#pragma once

#include <string>

#include "brelmor/core/json/writer.h"
#include "brelmor/core/mission/bubble.h"
#include "brelmor/core/mission/mission.h"

namespace brelmor::mission {

void write_mission_json(std::string& out, const Mission& m);
void write_mission_json(json::Writer& w, const Mission& m);
void write_waypoint_json(json::Writer& w, const MissionWaypoint& p);
void write_tide_json(json::Writer& w, const TideInfo& t);
void write_crew_member_json(json::Writer& w, const CrewMember& c);
void write_briefing_json(json::Writer& w, const MissionBriefing& b);
void write_debrief_json(json::Writer& w, const MissionDebrief& d);
void write_bubble_json(json::Writer& w, const TacticalBubble& b);

}  // namespace brelmor::mission
