// A request and its response as the viewer's handlers see them: plain
// values, no socket, so that the routing and its rules can be called from
// a test or a fuzz target as well as from the server.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace view {

using Fields = std::vector<std::pair<std::string, std::string>>;

struct Request {
  std::string method = "GET";
  std::string path = "/";   // decoded, without the query
  Fields query;             // decoded parameters, in order
  Fields headers;           // as sent; names compared without case
  size_t body_size = 0;

  // The first header named `name` (any case); nullptr when absent.
  const std::string* Header(std::string_view name) const;
  // The first query parameter `name`; nullptr when absent.
  const std::string* Query(std::string_view name) const;
};

struct Response {
  int status = 200;
  std::string type = "text/plain; charset=utf-8";
  std::string body;
  Fields headers;

  void Set(std::string name, std::string value) { headers.emplace_back(std::move(name), std::move(value)); }
  // The first header named `name` (any case); nullptr when absent.
  const std::string* Header(std::string_view name) const;
};

}  // namespace view
