/*
 * Builds a throwaway folder tree that stands in for the kernel's tty class and /dev, then runs the
 * port listing and its JSON answer against it. Each fake tty gets a class entry and, depending on
 * the arguments, a device folder, a bus link and a file in dev, so a single case can lack any one
 * of them. The roots are passed in to the listing, so the machine's real ports do not affect the
 * outcome.
 */
#include "brelmor/client/handlers/serial_ports.h"

#include <gtest/gtest.h>

#include <fstream>

#include "temp_dir.h"

namespace brelmor::client::handlers {
namespace {

namespace fs = std::filesystem;

// A tty class folder and a device folder laid out like the kernel's.
class FakeSysfs {
 public:
  FakeSysfs() {
    fs::create_directories(roots_.tty_class);
    fs::create_directories(roots_.dev);
    fs::create_directories(dir_ / "bus");
  }
  // A tty entry; `bus` empty: no device folder; `bus` "-": a device folder
  // without subsystem link.
  void tty(const std::string& name, const std::string& bus, bool device_file) {
    fs::create_directories(roots_.tty_class / name);
    // An empty `bus` skips the whole block, so the entry has no "device" link at all, as for
    // rfcomm0 and tty1. With "-" the link is there but leads to a folder without "subsystem".
    if (!bus.empty()) {
      const fs::path device = dir_ / "devices" / name;
      fs::create_directories(device);
      if (bus != "-") {
        fs::create_directories(dir_ / "bus" / bus);
        fs::create_symlink(dir_ / "bus" / bus, device / "subsystem");
      }
      fs::create_directory_symlink(device, roots_.tty_class / name / "device");
    }
    if (device_file) std::ofstream(roots_.dev / name) << "";
  }
  const SerialRoots& roots() const { return roots_; }

 private:
  testing::TempDir dir_;
  // Must stay declared after dir_: members are initialised in declaration order, and both paths
  // are built from dir_.
  SerialRoots roots_{dir_ / "class" / "tty", dir_ / "dev"};
};

TEST(SerialPorts, KeepsSerialBusesAndBluetoothLinksWithADeviceFile) {
  FakeSysfs sys;
  sys.tty("ttyUSB0", "usb-serial", true);
  sys.tty("ttyACM0", "usb", true);
  sys.tty("ttyS0", "pnp", true);
  sys.tty("ttyS1", "serial-base", true);
  sys.tty("ttyAMA0", "amba", true);
  sys.tty("ttyS4", "pci", true);
  sys.tty("rfcomm0", "", true);
  sys.tty("ttyS9", "platform", true);   // not a serial-capable bus
  sys.tty("tty1", "", true);            // a console, no device
  sys.tty("ttyUSB1", "usb-serial", false);  // gone from /dev
  sys.tty("ttyX", "-", true);           // device without a bus
  const auto dev = sys.roots().dev.string();
  // The result is sorted by path, not by the order of creation: "rfcomm0" comes before the "tty"
  // names, then A, S and U follow in byte order. Neither rfcomm0 nor tty1 has a device link, so
  // the name is what keeps the first and drops the second.
  EXPECT_EQ(list_serial_ports(sys.roots()),
            (std::vector<std::string>{dev + "/rfcomm0", dev + "/ttyACM0", dev + "/ttyAMA0", dev + "/ttyS0",
                                      dev + "/ttyS1", dev + "/ttyS4", dev + "/ttyUSB0"}));
}

TEST(SerialPorts, AnswerListsPresetsThenPortsAndSurvivesAMissingFolder) {
  const std::string presets =
      R"({"presets":["simulation","udp:10110","udp:2000","tcp://192.168.1.1:10110","tcp://192.168.1.1:2000","COM3","COM4","/dev/ttyUSB0"],)";
  const std::vector<std::string> usb = {"/dev/ttyUSB0"};
  EXPECT_EQ(serial_ports_json(usb), presets + R"("serial_ports":["/dev/ttyUSB0"]})");

  SerialRoots nowhere{"/nonexistent/brelmor/tty", "/nonexistent/dev"};
  http::Response r = serial_ports_handler(nowhere);
  EXPECT_EQ(r.result_int(), 200);
  EXPECT_EQ(r[http::beast_http::field::content_type], "application/json");
  EXPECT_EQ(r.body(), presets + R"("serial_ports":[]})");
}

}  // namespace
}  // namespace brelmor::client::handlers
