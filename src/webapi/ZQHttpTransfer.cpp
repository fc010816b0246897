// The download, upload and feedback requests of ZQHttp.

#include <httplib.h>

#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <QSysInfo>
#include <limits>
#include <stdexcept>

#include "platform/SystemSummary.h"
#include "records/JsonField.h"
#include "base/AppConfig.h"
#include "base/FileUtil.h"
#include "base/Uri.h"
#include "base/Version.h"
#include "webapi/HttpClient.h"
#include "webapi/ZQHttp.h"
#include "system/ComputerUtil.h"

namespace {

const std::string kRule = "+-------+-----------------------------------";
constexpr char kUploadPath[] = "/index/index/upload";
constexpr char kFeedbackPath[] = "/index/index/feedback/";
constexpr int kCannotReadFile = 110;

// The content types the HTTP library gives file extensions (its own lookup is not public in the
// packaged build); an unknown extension gets none, as there.
std::string contentTypeOf(const std::string& fileName) {
    static const std::pair<const char*, const char*> types[] = {
        {"css", "text/css"},
        {"csv", "text/csv"},
        {"htm", "text/html"},
        {"html", "text/html"},
        {"js", "text/javascript"},
        {"mjs", "text/javascript"},
        {"txt", "text/plain"},
        {"vtt", "text/vtt"},
        {"apng", "image/apng"},
        {"avif", "image/avif"},
        {"bmp", "image/bmp"},
        {"gif", "image/gif"},
        {"png", "image/png"},
        {"svg", "image/svg+xml"},
        {"webp", "image/webp"},
        {"ico", "image/x-icon"},
        {"tif", "image/tiff"},
        {"tiff", "image/tiff"},
        {"jpg", "image/jpeg"},
        {"jpeg", "image/jpeg"},
        {"mp4", "video/mp4"},
        {"mpeg", "video/mpeg"},
        {"webm", "video/webm"},
        {"mp3", "audio/mp3"},
        {"mpga", "audio/mpeg"},
        {"weba", "audio/webm"},
        {"wav", "audio/wave"},
        {"otf", "font/otf"},
        {"ttf", "font/ttf"},
        {"woff", "font/woff"},
        {"woff2", "font/woff2"},
        {"7z", "application/x-7z-compressed"},
        {"atom", "application/atom+xml"},
        {"pdf", "application/pdf"},
        {"json", "application/json"},
        {"rss", "application/rss+xml"},
        {"tar", "application/x-tar"},
        {"xht", "application/xhtml+xml"},
        {"xhtml", "application/xhtml+xml"},
        {"xslt", "application/xslt+xml"},
        {"xml", "application/xml"},
        {"gz", "application/gzip"},
        {"zip", "application/zip"},
        {"wasm", "application/wasm"},
    };
    const std::size_t dot = fileName.rfind('.');
    if (dot == std::string::npos) return {};
    const std::string extension = fileName.substr(dot + 1);
    for (const auto& [ext, type] : types)
        if (extension == ext) return type;
    return {};
}

// The leading decimal digits of a header value; 0 when there are none or they overflow.
uint64_t leadingNumber(const std::string& text) {
    uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') break;
        const auto digit = uint64_t(c - '0');
        if (value > (std::numeric_limits<uint64_t>::max() - digit) / 10) return 0;
        value = value * 10 + digit;
    }
    return value;
}

nlohmann::json deviceInformation() {
    const platform::SystemSummary summary;
    nlohmann::json info = nlohmann::json::object();
    info["v"] = fmt::format("{}-{}", zq::kVersion, zq::kBuildId);

    double screenRatio = 1.0;
    QSize screenSize;
    if (const QScreen* primary = QGuiApplication::primaryScreen()) {
        screenRatio = primary->devicePixelRatio();
        screenSize = primary->size();
    }
    const auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    const double appRatio = app ? app->devicePixelRatio() : screenRatio;
    info["size"] =
        fmt::format("{}*{}", int(screenSize.width() * appRatio), int(screenSize.height() * appRatio));
    info["dpi"] = screenRatio;

    info["bit"] = platform::SystemSummary::nativeBits();
    info["machineHostName"] = QSysInfo::machineHostName().toStdString();
    info["kernelVersion"] = QSysInfo::kernelVersion().toStdString();
    info["prettyProductName"] = QSysInfo::prettyProductName().toStdString();

    const QString cpu = summary.processorName();
    if (!cpu.isEmpty()) info["cpu"] = cpu.toStdString();
    nlohmann::json gpus = nlohmann::json::array();
    for (const QString& gpu : summary.graphicsAdapters()) gpus.push_back(gpu.toStdString());
    info["gpu"] = std::move(gpus);
    return info;
}

}  // namespace

int ZQHttp::getDownloadUrl(uint64_t gameId, apifox::DownloadUrl& out, ErrorText errorText) {
    const std::string clientParams = getClientParams();
    const std::string cacheKey = "getDownloadUrl" + std::to_string(gameId) + clientParams;
    const AppConfig::Values settings = AppConfig::instance ? AppConfig::instance->get() : AppConfig::Values();
    const FormParams form = {
        {"action", "downfile"},
        {"clientparams", clientParams},
        {"gameid", std::to_string(gameId)},
        {"model", "user"},
        {"source", "pc"},
        {"ticket", settings.Ticket.toStdString()},
        {"uid", settings.Uid.toStdString()},
    };
    return loopPost(out, STORE_HOST, "/clientapi/", form, errorText, cacheKey);
}

std::string ZQHttp::getUrlEffective(const std::vector<std::string>& mirrors) {
    for (const std::string& address : mirrors) {
        if (address.empty()) continue;
        try {
            const Uri uri(address);
            const uint32_t port = uri.port != 0 ? uri.port : (uri.scheme == "https" ? 443 : 80);
            // makeClient refuses schemes it cannot serve and logs why; that mirror is then skipped.
            auto client = makeClient(uri.scheme + "://" + uri.host + ":" + std::to_string(port));
            if (client) {
                const httplib::Result result = client->Head("/" + uri.path);
                if (result && result->status == 200) return address;
            }
        } catch (const std::exception& e) {
            LOG_DEBUG("unusable mirror address. {}", e.what());
        }
        LOG_DEBUG("invalid url {}", address);
    }
    return {};
}

uint64_t ZQHttp::getContentLength(const std::string& baseAddress, const std::string& path) {
    auto client = makeClient(baseAddress);
    if (!client) return 0;
    const httplib::Result result = client->Head(path);
    if (!result || !result->has_header("Content-Length")) return 0;
    return leadingNumber(result->get_header_value("Content-Length"));
}

int ZQHttp::upload(const QStringList& files, std::vector<apifox::UploadResp>& results, ErrorText errorText) {
    const int32_t id = ++requestCounter;
    LOG_DEBUG("ID: {}, UPLOAD request\n{}\n|url\t|{}{}\n{}\n", id, kRule, API_HOST, kUploadPath, kRule);

    std::shared_ptr<httplib::Client> client;
    if (!files.isEmpty()) {
        client = makeClient(API_HOST);
        if (!client) {
            const std::string text = fmt::format("{}({})", tr("网络错误").toStdString(), BAD_ADDRESS);
            LOG_WARN("ID: {}, http error. {}", id, text);
            if (errorText) *errorText = text;
            return BAD_ADDRESS;
        }
    }

    for (const QString& path : files) {
        const std::string fileName = FileUtil::fileName(path).toStdString();
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            // Stop here: a later file that goes through must not hide this one.
            LOG_WARN("ID: {}, upload: cannot open {}", id, fileName);
            if (errorText)
                *errorText = tr("无法读取文件：%1").arg(QString::fromStdString(fileName)).toStdString();
            return kCannotReadFile;
        }
        const QByteArray bytes = file.readAll();
        file.close();
        const FormItems items = {{"file", bytes.toStdString(), fileName, contentTypeOf(fileName)}};
        LOG_DEBUG("ID: {}, {}", id, formatForm(items));

        const HttpReply result = postForm(*client, kUploadPath, items);
        nlohmann::json reply;
        int code = parseRes(result, id, reply, errorText, std::string());
        if (code != 1) return code;

        apifox::UploadResp record;
        try {
            reply.get_to(record);
        } catch (const std::exception& e) {
            printException(e, code, errorText, reply);
            return code;
        }
        if (record.code != 1) {
            // The service refused this file: reported, never counted as sent.
            LOG_WARN("ID: {}, upload refused. {} {}", id, record.code, record.msg);
            if (errorText)
                *errorText = record.msg.empty() ? fmt::format("未知异常[{}]", record.code) : record.msg;
            const bool fits = record.code >= std::numeric_limits<int>::min() &&
                              record.code <= std::numeric_limits<int>::max();
            return fits ? int(record.code) : 900;
        }
        results.push_back(std::move(record));
    }
    LOG_DEBUG("ID: {}, upload file success", id);
    return 1;
}

int ZQHttp::feedback(const std::string& desc, const std::vector<apifox::UploadResp>& pictures,
                     const std::string& attach, const std::string& qq, const std::string& mobile,
                     ErrorText errorText) {
    FormItems items;
    auto field = [&items](const char* name, const std::string& value) {
        items.push_back({name, value, std::string(), std::string()});
    };
    field("desc", desc);
    for (const apifox::UploadResp& picture : pictures) {
        if (picture.data)
            field("img_url", picture.data->fullurl);
        else
            LOG_WARN("feedback: an upload result without an address is left out");
    }
    if (!qq.empty()) field("qq", qq);
    if (!mobile.empty()) field("mobile", mobile);
    if (!attach.empty()) field("attach", attach);
    field("macid", ComputerUtil::deviceId());
    field("info", deviceInformation().dump());

    nlohmann::json reply;
    int code = loopPost(reply, API_HOST, kFeedbackPath, items, errorText);
    if (code != 1) return code;

    try {
        int answer = 0;
        std::string message = "success";
        if (reply.is_object()) {
            if (reply.contains("code")) answer = apifox::convertField<std::int32_t>(reply["code"]);
            if (reply.contains("msg")) message = reply["msg"].get<std::string>();
        }
        if (errorText) *errorText = message;
        return answer;
    } catch (const std::exception& e) {
        printException(e, code, errorText, reply);
        return code;
    }
}
