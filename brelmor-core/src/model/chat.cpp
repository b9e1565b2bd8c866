/*
 * Maps chat priorities and alert levels to fixed lowercase names.
 */
#include "brelmor/core/model/chat.h"

namespace brelmor::model {

std::string_view chat_priority_name(ChatPriority p) {
  switch (p) {
    case ChatPriority::normal: return "normal";
    case ChatPriority::high: return "high";
    case ChatPriority::flash: return "flash";
  }
  // Reached only by a value that matches no case above, which then passes as normal.
  return "normal";
}

std::string_view alert_level_name(AlertLevel l) {
  switch (l) {
    case AlertLevel::info: return "info";
    case AlertLevel::warning: return "warning";
    case AlertLevel::critical: return "critical";
  }
  return "info";
}

}  // namespace brelmor::model
