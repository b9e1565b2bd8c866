// The recent chat messages held in memory, and how server messages and
// alerts join them.
#pragma once

#include <string>
#include <vector>

#include "brelmor/core/datetime.h"
#include "brelmor/core/model/chat.h"

namespace brelmor::model {

// Messages kept after a merge of server messages: the newest ones.
inline constexpr size_t MAX_RECENT_MESSAGES = 500;

// Appends each incoming message whose id is not in the list yet (the held
// one wins; a repeated id within `incoming` keeps its first), sorts the list
// by created_at (stable), and keeps the newest MAX_RECENT_MESSAGES.
void merge_chat_messages(std::vector<ChatMessage>& list, std::vector<ChatMessage> incoming);

// The chat message an alert becomes: from "PC" / "ALERTE" on "GENERAL",
// priority flash, text "⚠ {title} — {message}", no position, with the given
// id and time.
ChatMessage alert_to_chat_message(const Alert& alert, std::string id, DateTime now);
// The one the sync link adds: it keeps the alert's own id and position (a
// repeated alert then adds nothing) and is timed now.
ChatMessage alert_to_chat_message(const Alert& alert);

// A random (version 4) UUID in lower-case hexadecimal, 8-4-4-4-12.
std::string random_uuid_v4();

}  // namespace brelmor::model
