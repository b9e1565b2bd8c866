#include "brelmor/client/runtime/blocking.h"

namespace brelmor::client::runtime {

boost::asio::thread_pool& blocking_pool() {
  static boost::asio::thread_pool pool(4);
  return pool;
}

}  // namespace brelmor::client::runtime
