// Session: a coroutine that can be cancelled as a whole from outside.
//
// `spawn_session` starts the task on its own strand with a cancellation slot
// bound to it; `cancel` delivers a terminal cancellation through Asio's
// cancellation slots to whatever the task is waiting on (a timer, a socket, a
// select over signals), which then ends with operation_aborted. Cancelling is
// safe from any thread and after the end, and idempotent. `finished` resumes
// once the task has ended, however it ended. An error that ends the task
// (other than its cancellation) is logged once, naming the task.
#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <string>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

namespace brelmor::client::runtime {

class Session {
 public:
  virtual ~Session() = default;
  virtual void cancel() = 0;
  virtual bool is_finished() const = 0;
  // Resumes when the task has ended; rethrows nothing.
  virtual boost::asio::awaitable<void> finished() = 0;
  // The exception that ended the task, or null for a normal end (or not yet).
  virtual std::exception_ptr error() const = 0;
};

std::shared_ptr<Session> spawn_session(const boost::asio::any_io_executor& ex,
                                       std::function<boost::asio::awaitable<void>()> task,
                                       std::string name = "session");

}  // namespace brelmor::client::runtime
