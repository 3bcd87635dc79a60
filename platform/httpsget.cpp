#include "platform/httpsget.h"

#include <cpprest/http_client.h>
#include <cpprest/json.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

#include <chrono>
#include <exception>

#include "platform/comports.h"
#include "platform/https.h"

namespace platform {
namespace {

// With a CA file set, it becomes the only trust store: the system's paths,
// which the REST library loads first, are dropped with the old store. A file
// that does not load leaves the store empty, so every peer is refused.
void TrustOnly(boost::asio::ssl::context& context, const std::string& caFile) {
    SSL_CTX_set_cert_store(context.native_handle(), X509_STORE_new());
    boost::system::error_code ignored;
    context.load_verify_file(caFile, ignored);
}

web::http::client::http_client_config GetConfig() {
    web::http::client::http_client_config config;
    config.set_timeout(std::chrono::seconds(30));
    config.set_validate_certificates(true);
    config.set_max_redirects(0);
    config.set_proxy(web::web_proxy(web::web_proxy::disabled));
    const std::string caFile = HttpsCaFile();
    if (!caFile.empty())
        config.set_ssl_context_callback(
            [caFile](boost::asio::ssl::context& context) { TrustOnly(context, caFile); });
    return config;
}

}  // namespace

HttpsJsonAnswer HttpsGetJson(const std::string& url) {
    HttpsJsonAnswer answer;
    try {
        if (!IsHttpsUrl(url)) {
            answer.failure = HttpsJsonAnswer::Failure::Request;
            answer.error = "only https addresses are fetched";
            return answer;
        }
        // OpenSSL starts before the REST library's thread pool does, so that
        // at exit the pool (whose threads hold OpenSSL state of their own) is
        // ended first and OpenSSL cleans up after it.
        OPENSSL_init_ssl(0, nullptr);
        // Texts are UTF-8 here, as the REST library's strings are.
        web::http::client::http_client client(web::uri(url), GetConfig());
        web::http::http_response response = client.request(web::http::methods::GET).get();
        answer.status = response.status_code();
        if (answer.status != web::http::status_codes::OK) return answer;
        const web::json::value value = response.extract_json().get();
        if (value.is_null())
            answer.isNull = true;
        else
            answer.json = value.serialize();
    } catch (const web::http::http_exception& failure) {
        answer.failure = HttpsJsonAnswer::Failure::Request;
        answer.error = failure.what();
    } catch (const std::exception& failure) {
        answer.failure = HttpsJsonAnswer::Failure::Other;
        answer.error = failure.what();
    } catch (...) {
        answer.failure = HttpsJsonAnswer::Failure::Other;
        answer.error = "unknown failure";
    }
    return answer;
}

}  // namespace platform
