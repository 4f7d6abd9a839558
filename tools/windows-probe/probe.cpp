// A small Windows program linked like vantle.exe will be (static libfyaml,
// libcurl with Schannel, the C++ runtime and winpthread), run under wine by
// scripts/windows-probe.sh to show that the static dependencies work there.
//
//   windows-probe yaml FILE          prints the parse events of FILE, one per
//                                    line, or "error" when the text is not YAML
//   windows-probe get URL [CA_FILE]  fetches URL (trusting only CA_FILE when
//                                    given) and prints the outcome
//
// Exit status: 0 when the parse or the fetch succeeded, 1 when it failed, 2 on
// a usage error.
#include <curl/curl.h>
#include <libfyaml.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>

namespace {

std::string TokenText(fy_token* token) {
  size_t length = 0;
  const char* text = fy_token_get_text(token, &length);
  return text ? std::string(text, length) : std::string();
}

// One line per event, in the YAML test suite's notation.
int PrintYamlEvents(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::cerr << "cannot read " << path << "\n";
    return 2;
  }
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  fy_parse_cfg cfg{};
  cfg.flags = FYPCF_QUIET;
  fy_parser* parser = fy_parser_create(&cfg);
  if (!parser || fy_parser_set_string(parser, text.data(), text.size()) != 0) {
    std::cerr << "cannot start the parser\n";
    return 2;
  }
  std::ostringstream out;
  while (fy_event* event = fy_parser_parse(parser)) {
    switch (event->type) {
      case FYET_STREAM_START:
        out << "+STR\n";
        break;
      case FYET_STREAM_END:
        out << "-STR\n";
        break;
      case FYET_DOCUMENT_START:
        out << "+DOC\n";
        break;
      case FYET_DOCUMENT_END:
        out << "-DOC\n";
        break;
      case FYET_MAPPING_START:
        out << "+MAP";
        if (event->mapping_start.anchor) out << " &" << TokenText(event->mapping_start.anchor);
        out << "\n";
        break;
      case FYET_MAPPING_END:
        out << "-MAP\n";
        break;
      case FYET_SEQUENCE_START:
        out << "+SEQ\n";
        break;
      case FYET_SEQUENCE_END:
        out << "-SEQ\n";
        break;
      case FYET_SCALAR:
        out << "=VAL :" << TokenText(event->scalar.value) << "\n";
        break;
      case FYET_ALIAS:
        out << "=ALI *" << TokenText(event->alias.anchor) << "\n";
        break;
      default:
        out << "?\n";
        break;
    }
    fy_parser_event_free(parser, event);
  }
  const bool failed = fy_parser_get_stream_error(parser);
  fy_parser_destroy(parser);
  if (failed) {
    std::cout << "error\n";
    return 1;
  }
  std::cout << out.str();
  return 0;
}

size_t Append(char* data, size_t size, size_t count, void* body) {
  static_cast<std::string*>(body)->append(data, size * count);
  return size * count;
}

// "ok STATUS BODY_START" or "failed CURL_CODE MESSAGE".
int Fetch(const char* url, const char* ca_file) {
  CURL* curl = curl_easy_init();
  if (!curl) return 2;
  std::string body;
  char error[CURL_ERROR_SIZE] = "";
  curl_easy_setopt(curl, CURLOPT_URL, url);
  curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 30L);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Append);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
  if (ca_file) curl_easy_setopt(curl, CURLOPT_CAINFO, ca_file);
  // On a thread of its own, as the program's transfers run.
  CURLcode code = CURLE_OK;
  std::thread worker([&] { code = curl_easy_perform(curl); });
  worker.join();
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  curl_easy_cleanup(curl);
  if (code != CURLE_OK) {
    std::cout << "failed " << code << " " << (error[0] ? error : curl_easy_strerror(code)) << "\n";
    return 1;
  }
  std::cout << "ok " << status << " " << body.substr(0, 60) << "\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string what = argc > 1 ? argv[1] : "";
  if (what == "yaml" && argc == 3) return PrintYamlEvents(argv[2]);
  if (what == "get" && (argc == 3 || argc == 4)) {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    const int result = Fetch(argv[2], argc == 4 ? argv[3] : nullptr);
    curl_global_cleanup();
    return result;
  }
  if (what == "version") {
    std::cout << curl_version() << "\nlibfyaml " << fy_library_version() << "\n";
    return 0;
  }
  std::cerr << "usage: windows-probe yaml FILE | get URL [CA_FILE] | version\n";
  return 2;
}
