#include "platform/network/httpsget.h"

#include <cpprest/http_client.h>
#include <cpprest/json.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

#include <atomic>
#include <chrono>
#include <exception>
#include <memory>
#include <stdexcept>

#include "platform/devices/comports.h"
#include "platform/network/https.h"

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
    config.set_ssl_context_callback([caFile](boost::asio::ssl::context& context) {
        // TLS 1.2 at least, whatever the OpenSSL configuration allows.
        SSL_CTX_set_min_proto_version(context.native_handle(), TLS1_2_VERSION);
        if (!caFile.empty()) TrustOnly(context, caFile);
    });
    return config;
}

std::string TooLargeText() {
    return "the answer is larger than " + std::to_string(kHttpsGetBodyLimit) +
           " bytes and was refused";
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
        // The body is read as it comes; past the limit the read stops with
        // the handler's exception, so no more than the limit and one piece
        // is ever held.
        auto tooLarge = std::make_shared<std::atomic<bool>>(false);
        web::http::http_request request(web::http::methods::GET);
        request.set_progress_handler([tooLarge](web::http::message_direction::direction direction,
                                                utility::size64_t done) {
            if (direction != web::http::message_direction::download || done <= kHttpsGetBodyLimit)
                return;
            tooLarge->store(true);
            throw std::length_error(TooLargeText());
        });
        web::http::http_response response = client.request(request).get();
        answer.status = response.status_code();
        if (answer.status != web::http::status_codes::OK) return answer;
        web::json::value value;
        try {
            if (response.headers().content_length() > kHttpsGetBodyLimit) tooLarge->store(true);
            if (!tooLarge->load()) value = response.extract_json().get();
        } catch (...) {
            if (!tooLarge->load()) throw;
        }
        if (tooLarge->load()) {
            answer.failure = HttpsJsonAnswer::Failure::Request;
            answer.error = TooLargeText();
            return answer;
        }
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
