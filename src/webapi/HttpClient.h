#pragma once
// The web client's side of the HTTP library, for the ZQHttp sources only: the library's header is
// included by them alone, so its types never reach another part of the program. Any thread.

#include <memory>
#include <string>

#include "webapi/ZQHttp.h"

namespace httplib {
class Client;
class Result;
}  // namespace httplib

// A new client for the base URL: 5 s to connect, no keep-alive, redirects followed, https with the
// server's certificate checked. Null (and one error line) when the address is rejected.
std::shared_ptr<httplib::Client> makeClient(const std::string& host);
// The library's result as parseRes reads it; the body is moved out.
HttpReply toReply(httplib::Result&& result);
// A multipart POST of the items.
HttpReply postForm(httplib::Client& client, const std::string& path, const FormItems& items);
