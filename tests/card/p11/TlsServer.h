/*
 * Listens on a free loopback port and serves one client on a background thread: handshake, keep
 * the client's certificate, send "ok", close. A test passes port to the static connect(), then
 * calls wait() before it reads handshake, peerDer or error, because the thread writes them without
 * a lock. The thread blocks in accept, so wait() and the destructor return only after a client has
 * connected.
 */
#pragma once

// A one-connection TLS server on 127.0.0.1 that requires a client certificate issued by a
// given CA, and a client that connects to it with a given key and certificate.

#include <QtCore/QByteArray>

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>

class TlsServer
{
public:
	TlsServer(const QByteArray &keyPem, const QByteArray &certPem, const QByteArray &caPem, int maxVersion)
	{
		ctx = SSL_CTX_new(TLS_server_method());
		SSL_CTX_set_max_proto_version(ctx, maxVersion);
		BIO *b = BIO_new_mem_buf(keyPem.constData(), int(keyPem.size()));
		EVP_PKEY *key = PEM_read_bio_PrivateKey(b, nullptr, nullptr, nullptr);
		BIO_free(b);
		b = BIO_new_mem_buf(certPem.constData(), int(certPem.size()));
		X509 *cert = PEM_read_bio_X509(b, nullptr, nullptr, nullptr);
		BIO_free(b);
		b = BIO_new_mem_buf(caPem.constData(), int(caPem.size()));
		X509 *ca = PEM_read_bio_X509(b, nullptr, nullptr, nullptr);
		BIO_free(b);
		SSL_CTX_use_certificate(ctx, cert);
		SSL_CTX_use_PrivateKey(ctx, key);
		// The store takes its own reference, so ca can be freed below.
		X509_STORE_add_cert(SSL_CTX_get_cert_store(ctx), ca);
		// Without the second flag a client that sends no certificate would be let in.
		SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, nullptr);
		X509_free(cert);
		X509_free(ca);
		EVP_PKEY_free(key);

		listener = socket(AF_INET, SOCK_STREAM, 0);
		sockaddr_in addr {};
		addr.sin_family = AF_INET;
		addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
		// The port is still 0, so the system picks a free one, which getsockname reports.
		bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
		listen(listener, 1);
		socklen_t len = sizeof(addr);
		getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
		port = ntohs(addr.sin_port);
		// Started last, since serve() uses ctx and listener.
		thread = std::thread([this] { serve(); });
	}

	~TlsServer()
	{
		if(thread.joinable())
			thread.join();
		close(listener);
		SSL_CTX_free(ctx);
	}

	void wait() { if(thread.joinable()) thread.join(); }

	int port = 0;
	bool handshake = false;
	QByteArray peerDer;
	std::string error;

	// Connects with the given identity; returns what the server sent ("ok") or an empty text.
	static QByteArray connect(int port, X509 *cert, EVP_PKEY *key, const QByteArray &caPem, int maxVersion,
		const char *sigalgs = nullptr, std::string *error = nullptr)
	{
		SSL_CTX *c = SSL_CTX_new(TLS_client_method());
		SSL_CTX_set_max_proto_version(c, maxVersion);
		// Limits the signature algorithms the client may use to prove its key.
		if(sigalgs)
			SSL_CTX_set1_client_sigalgs_list(c, sigalgs);
		BIO *b = BIO_new_mem_buf(caPem.constData(), int(caPem.size()));
		X509 *ca = PEM_read_bio_X509(b, nullptr, nullptr, nullptr);
		BIO_free(b);
		X509_STORE_add_cert(SSL_CTX_get_cert_store(c), ca);
		X509_free(ca);
		SSL_CTX_set_verify(c, SSL_VERIFY_PEER, nullptr);
		QByteArray result;
		// Loading the key also fails if it does not match the certificate loaded just before.
		if(SSL_CTX_use_certificate(c, cert) == 1 && SSL_CTX_use_PrivateKey(c, key) == 1)
		{
			int fd = socket(AF_INET, SOCK_STREAM, 0);
			sockaddr_in addr {};
			addr.sin_family = AF_INET;
			addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
			addr.sin_port = htons(uint16_t(port));
			if(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0)
			{
				SSL *ssl = SSL_new(c);
				SSL_set_fd(ssl, fd);
				// The server certificate must carry this address, which SoftHsm::serverIdentity
				// adds.
				X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), "127.0.0.1");
				if(SSL_connect(ssl) == 1)
				{
					char buf[16] {};
					// In TLS 1.3 SSL_connect can succeed before the server has judged the client
					// certificate. A refusal then shows up here, as an empty result.
					int n = SSL_read(ssl, buf, sizeof(buf));
					if(n > 0)
						result = QByteArray(buf, n);
					SSL_shutdown(ssl);
				}
				else if(error)
					*error = ERR_error_string(ERR_get_error(), nullptr);
				SSL_free(ssl);
			}
			close(fd);
		}
		else if(error)
			*error = "client identity refused";
		SSL_CTX_free(c);
		return result;
	}

private:
	void serve()
	{
		int fd = accept(listener, nullptr, nullptr);
		if(fd < 0)
			return;
		SSL *ssl = SSL_new(ctx);
		SSL_set_fd(ssl, fd);
		if(SSL_accept(ssl) == 1)
		{
			handshake = true;
			if(X509 *peer = SSL_get1_peer_certificate(ssl))
			{
				// With a null pointer i2d_X509 allocates the buffer itself, so it is released with
				// OPENSSL_free.
				unsigned char *der = nullptr;
				int len = i2d_X509(peer, &der);
				peerDer = QByteArray(reinterpret_cast<char*>(der), len);
				OPENSSL_free(der);
				X509_free(peer);
			}
			SSL_write(ssl, "ok", 2);
			SSL_shutdown(ssl);
		}
		else
			error = ERR_error_string(ERR_get_error(), nullptr);
		SSL_free(ssl);
		close(fd);
	}

	SSL_CTX *ctx = nullptr;
	int listener = -1;
	std::thread thread;
};
