#include "webapi/NetError.h"

#include <QCoreApplication>

QString netErrorText(NetError error) {
    const char* what = nullptr;
    switch (error) {
        case NetError::None: return QString();
        case NetError::Resolve: what = QT_TRANSLATE_NOOP("NetError", "无法解析服务器地址"); break;
        case NetError::Connect: what = QT_TRANSLATE_NOOP("NetError", "无法连接服务器"); break;
        case NetError::Read: what = QT_TRANSLATE_NOOP("NetError", "接收数据时连接中断"); break;
        case NetError::Write: what = QT_TRANSLATE_NOOP("NetError", "发送数据时连接中断"); break;
        case NetError::Timeout: what = QT_TRANSLATE_NOOP("NetError", "连接超时"); break;
        case NetError::NoAnswer: what = QT_TRANSLATE_NOOP("NetError", "服务器未及时应答"); break;
        case NetError::Redirects: what = QT_TRANSLATE_NOOP("NetError", "重定向次数过多"); break;
        case NetError::Canceled: what = QT_TRANSLATE_NOOP("NetError", "已取消"); break;
        case NetError::Tls: what = QT_TRANSLATE_NOOP("NetError", "安全连接失败"); break;
        case NetError::TlsVerify: what = QT_TRANSLATE_NOOP("NetError", "服务器证书验证失败"); break;
        case NetError::Proxy: what = QT_TRANSLATE_NOOP("NetError", "无法连接代理服务器"); break;
        case NetError::Protocol: what = QT_TRANSLATE_NOOP("NetError", "服务器应答无效"); break;
        case NetError::Offsite: what = QT_TRANSLATE_NOOP("NetError", "被重定向到其他服务器"); break;
        case NetError::Unknown: break;
    }
    if (!what) what = QT_TRANSLATE_NOOP("NetError", "未知错误");
    return QCoreApplication::translate("NetError", "网络错误：%1").arg(QCoreApplication::translate("NetError", what));
}

NetError netErrorFromHttplib(int error) {
    // httplib::Error, in the order of the Debian package's version.
    static const NetError table[] = {
        NetError::None,       // Success
        NetError::Unknown,    // Unknown
        NetError::Connect,    // Connection
        NetError::Connect,    // BindIPAddress
        NetError::Read,       // Read
        NetError::Write,      // Write
        NetError::Redirects,  // ExceedRedirectCount
        NetError::Canceled,   // Canceled
        NetError::Tls,        // SSLConnection
        NetError::Tls,        // SSLLoadingCerts
        NetError::TlsVerify,  // SSLServerVerification
        NetError::Protocol,   // UnsupportedMultipartBoundaryChars
        NetError::Protocol,   // Compression
        NetError::Timeout,    // ConnectionTimeout
        NetError::Proxy,      // ProxyConnection
    };
    if (error < 0 || error >= int(sizeof(table) / sizeof(table[0]))) return NetError::Unknown;
    return table[error];
}
