// Build step: reads the aerodrome tables, writes the document (for reading)
// and a source file that holds it as constant bytes, after checking it.
//
//   generate_aerodromes <data dir> <out.json> <out.cpp>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "aerodrome_document.h"

namespace {

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void write_file(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  if (!out.flush()) throw std::runtime_error("cannot write " + path);
}

// The bytes as a string literal cut into lines, every byte an octal escape
// where it could be misread.
std::string source_file(const std::string& document) {
  std::string out =
      "// Generated at build time from data/aerodromes; do not edit.\n"
      "#include \"brelmor/client/handlers/aerodromes.h\"\n\n"
      "namespace brelmor::client::handlers {\nnamespace {\n"
      "constexpr char kDocument[] =\n";
  std::string line = "    \"";
  for (unsigned char c : document) {
    if (c == '"' || c == '\\') {
      line += '\\';
      line += static_cast<char>(c);
    } else if (c >= 0x20 && c < 0x7F && c != '?') {
      line += static_cast<char>(c);
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\%03o", c);
      line += buf;
    }
    if (line.size() > 100) {
      out += line + "\"\n";
      line = "    \"";
    }
  }
  out += line + "\";\n}  // namespace\n\n";
  out += "std::string_view aerodrome_document() { return {kDocument, sizeof kDocument - 1}; }\n\n";
  out += "}  // namespace brelmor::client::handlers\n";
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: generate_aerodromes <data dir> <out.json> <out.cpp>\n";
    return 2;
  }
  try {
    const std::string dir = argv[1];
    using namespace brelmor::aerodromes;
    const std::string document = build_document(parse_csv(read_file(dir + "/fr-airports.csv")),
                                                 parse_csv(read_file(dir + "/fr-runways.csv")),
                                                 parse_csv(read_file(dir + "/fr-frequencies.csv")));
    if (const std::string fault = validate_document(document); !fault.empty()) {
      std::cerr << "aerodrome document refused: " << fault << "\n";
      return 1;
    }
    write_file(argv[2], document);
    write_file(argv[3], source_file(document));
  } catch (const std::exception& e) {
    std::cerr << "generate_aerodromes: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
