/* Shows that Schannel under Wine resumes no TLS session, so the tests that expect a resumed
   handshake are left out there (cmake/windows/wine-excluded-tests.txt). One libcurl handle makes
   two requests on fresh connections; libcurl offers the first connection's session on the
   second, and the local service's request log says whether the handshake resumed.

     x86_64-w64-mingw32-gcc-posix -DCURL_STATICLIB -I<deps>/include tls_resume_probe.c \
         -o tls_resume_probe.exe -L<deps>/lib -lcurl -lws2_32 -lcrypt32 -lbcrypt -lwldap32 \
         -ladvapi32 -lsecur32 -lnormaliz -lwinmm
     gcc tls_resume_probe.c -o tls_resume_probe -lcurl
     (start lumora-devserver; run both with https://localhost:PORT/api/health CA.pem; read
      /__control/requests: "tls_resumed" is true for Linux's second request, false under Wine)
*/
#include <curl/curl.h>
#include <stdio.h>

static size_t ignore(char* data, size_t size, size_t count, void* user) {
    (void)data;
    (void)user;
    return size * count;
}

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: %s URL CA_FILE\n", argv[0]);
        return 2;
    }
    CURL* handle = curl_easy_init();
    curl_easy_setopt(handle, CURLOPT_URL, argv[1]);
    curl_easy_setopt(handle, CURLOPT_CAINFO, argv[2]);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, ignore);
    curl_easy_setopt(handle, CURLOPT_SSLVERSION, (long)CURL_SSLVERSION_TLSv1_2);
    for (int request = 1; request <= 2; ++request) {
        curl_easy_setopt(handle, CURLOPT_FRESH_CONNECT, 1L);
        printf("request %d: %s\n", request, curl_easy_strerror(curl_easy_perform(handle)));
    }
    printf("%s\n", curl_version());
    curl_easy_cleanup(handle);
    return 0;
}
