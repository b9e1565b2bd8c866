// The line processor: the one consumer of a run's line channel. It takes the
// lines in bursts; each burst, in arrival order, is first written to the
// recording (when one is open; the write runs off the runtime's threads),
// then decoded: "$" lines move the own ship, "!" lines feed the AIS
// reassembly and the AIS tracks, the whole burst under one lock of each
// shared part. Undecodable lines are dropped silently. It ends when every
// sender is gone and the channel is drained.
#pragma once

#include <optional>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "brelmor/client/acquisition/line_channel.h"
#include "brelmor/client/acquisition/recording.h"
#include "brelmor/client/app_state.h"
#include "brelmor/nmea/fragment_map.h"

namespace brelmor::client::acquisition {

inline constexpr std::string_view kAcquisitionTarget = "brelmor_client::acquisition";

// Decodes and applies one line to the shared state (no recording). Takes the
// settings' read lock, then the track map's write lock, then the sensor
// status's write lock, one at a time. `fragments` carries AIS groups over
// from one line to the next.
void process_nmea_line(const AppState& state, std::string_view line, nmea::FragmentMap& fragments);

boost::asio::awaitable<void> process_nmea_lines(AppState state, LineReceiver lines,
                                                std::optional<RecordingFile> recording);

}  // namespace brelmor::client::acquisition
