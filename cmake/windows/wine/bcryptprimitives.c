/* Wine 8 (Debian 12) lacks bcryptprimitives.dll, whose ProcessPrng the libvips DLL imports (its
 * Rust parts draw random bytes with it; Windows 10 and later have it). This stand-in answers
 * from BCryptGenRandom, which Wine 8 has. It goes into the test Wine prefix only, never beside
 * the program: on Windows the system's own DLL serves. */
#include <windows.h>
#include <bcrypt.h>

BOOL WINAPI ProcessPrng(PBYTE data, SIZE_T length) {
    while (length > 0) {
        ULONG chunk = length > 0x40000000 ? 0x40000000 : (ULONG)length;
        if (BCryptGenRandom(NULL, data, chunk, BCRYPT_USE_SYSTEM_PREFERRED_RNG) != 0) return FALSE;
        data += chunk;
        length -= chunk;
    }
    return TRUE;
}
