#pragma once
// The web client's side of the HTTP library, for the ZQHttp sources only: the library's header is
// included by them alone, so its types never reach another part of the program. Any thread.

#include <functional>
#include <memory>
#include <string>
#include <vector>

// Declared in ZQHttp.h, which the including sources have: this header does not include it, so the
// client's side depends on nothing of the class it serves.
enum class RequestKind;
struct FormItem;
struct HttpReply;

namespace httplib {
class Client;
class Result;
}  // namespace httplib

// A new client for the base URL with the time-outs of its kind of request (ZQHttp::timeoutsSeam), no
// keep-alive, redirects followed, https with the server's certificate checked. Null (and one error
// line) when the address is rejected.
std::shared_ptr<httplib::Client> makeClient(const std::string& host, RequestKind kind);

// One exchange of a client: runs `send` unless the requests were stopped, shuts its socket when
// they are stopped meanwhile, and reads the library's result as parseRes does: a read that failed
// after waiting the whole read time-out is a NoAnswer, one ended by the stop a Canceled.
HttpReply exchange(httplib::Client& client, RequestKind kind,
                   const std::function<httplib::Result(httplib::Client&)>& send);
// A multipart POST of the items (for exchange).
httplib::Result postForm(httplib::Client& client, const std::string& path,
                         const std::vector<FormItem>& items);
