/*
 * cfcrypt.h: digests, text signatures and signed-file checks for host
 * programs. Version CFCRYPT_VERSION_STRING below; licence MIT (LICENSE).
 *
 * THE FOUR FUNCTIONS
 *
 *   CF_HB     the digest of a memory block, as 64 hexadecimal digits
 *   CF_PTOP1  the digest of a NUL-terminated text, as 64 hexadecimal digits
 *   CF_PTOP   the detached signature text of a text, made with a private
 *             key container
 *   CF_CFS    whether a file ends with a valid signature record of the
 *             library's built-in verification key
 *
 * They are exported by their plain names with C linkage and the cdecl
 * calling convention (the caller removes the arguments), also from the
 * 32-bit Windows DLL. Each returns 1 on success and 0 on failure; none says
 * why it failed (the cfcrypt command line does). Each writes its result into
 * memory the caller owns and never hands the caller memory to free. No
 * exception crosses any of them; they never log, and keep nothing between
 * calls but the state of a random generator. The one setting they read is
 * the environment variable CFCRYPT_PORTABLE, once per process: set to a
 * non-empty value other than "0", it makes them use their portable code
 * instead of the processor-specific paths, with the same results. All four
 * may be called from any number of threads at once. The library keeps
 * nothing for a thread, and may be loaded and unloaded any number of times:
 * neither a thread that ends nor an unload leaves anything of it behind in
 * the process.
 *
 * The sizes of the caller's buffers are not passed: the CF_..._SIZE macros
 * below are the least each call needs.
 *
 * A BAD POINTER
 *
 * A pointer that is not null but does not point at readable (or, for an
 * output, writable) memory of the size the call needs, or a text without its
 * NUL, is outside the contract. What actually happens:
 *
 *   Windows (the DLL; under Wine too):
 *     CF_HB, CF_PTOP1  the access fault is caught inside the call, which
 *                      returns 0. The output is as after any failure (see
 *                      each function), and the thread goes on normally.
 *     CF_PTOP, CF_CFS  not caught: the access violation reaches the host
 *                      (its own structured exception handler, if it has one,
 *                      or the end of the process). CF_CFS hands the path to
 *                      CreateFileA, which faults on it in the same way.
 *   Linux (libcfcrypt.so):
 *     CF_HB, CF_PTOP1, CF_PTOP
 *                      nothing is caught: the process gets SIGSEGV (or
 *                      SIGBUS), as for any C function given such a pointer.
 *     CF_CFS           the path goes to the kernel, which refuses a bad
 *                      address (EFAULT): CF_CFS returns 0. Do not rely on
 *                      it; it is a property of open(2), not a promise.
 *
 * CF_PTOP reads and writes the caller's memory only while it holds no key:
 * it digests the text before it loads the key, and writes the signature text
 * after the key is wiped and freed. A host that catches such a fault and goes
 * on (a handler of its own, on either system) finds nothing of the key left.
 *
 * A null pointer, by contrast, is always checked and gives 0, except where a
 * function below says that null selects the default text.
 *
 * SIGNED DATA
 *
 * A signature record is 64 bytes: the opening marker, the 4 bytes
 * 0D 0A 3B 20 (CR, LF, ';', space: CF_RECORD_OPENING_MARKER); the key id,
 * which is the first 22 bytes of the signing key's holder name; the 36
 * characters of the signature (letters, digits, '+' and '/'); and the two
 * bytes AD AD. Signed data is a content of at least one byte followed by one
 * record per signing key, back to back, the last one ending the data. Every
 * record signs the content alone, so records of several keys can stand side
 * by side. A reader looks at the 20 records nearest the end at most;
 * anything before them counts as content.
 *
 * The detached signature text that CF_PTOP writes is such a record without
 * its opening marker. So a signature text becomes signed data like this:
 *
 *   signed data = the text's bytes (without its NUL)
 *               + CF_RECORD_OPENING_MARKER (4 bytes)
 *               + the signature text (60 bytes, without its NUL)
 *
 * That is the data `cfcrypt verify --text-file TEXT --signature SIG --key
 * PUBLIC_KEY` builds and checks; written to a file, and signed with the
 * built-in key's container, CF_CFS returns 1 for it.
 *
 * THE VALIDITY RULE OF A KEY CONTAINER
 *
 * A container records the last day of its key's validity, or none. CF_PTOP
 * compares it with today's local calendar date (the local time zone:
 * localtime_r on Linux, GetLocalTime on Windows): a container signs today
 * only if its last day is on or after the same day number of the next month
 * (December goes to January of the next year). The day is not fitted to the
 * length of the month, and no days are counted: on 29 to 31 January the
 * date a month ahead is "29" to "31 February", so a key valid until 28
 * February signs up to 28 January; a key valid until 2027-12-31 signs up to
 * 2027-11-30. A key stops signing a month before its end, then, while the
 * signatures made earlier keep verifying: a signature carries no date.
 */
#ifndef CFCRYPT_H
#define CFCRYPT_H

/* The library's version, the same as the CMake project's (the build checks). */
#define CFCRYPT_VERSION_MAJOR 0
#define CFCRYPT_VERSION_MINOR 1
#define CFCRYPT_VERSION_PATCH 0
#define CFCRYPT_VERSION_STRING "0.1.0"

#if defined(_WIN32)
#define CF_CALL __cdecl
#if defined(CF_BUILDING_LIBRARY)
#define CF_API
#else
#define CF_API __declspec(dllimport)
#endif
#else
#define CF_CALL
#if defined(CF_BUILDING_LIBRARY)
#define CF_API __attribute__((visibility("default")))
#else
#define CF_API
#endif
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Size of the output buffer of CF_HB and CF_PTOP1: 64 digits and a NUL. */
#define CF_DIGEST_TEXT_SIZE 65
/* Size of a private key container as CF_PTOP receives it. */
#define CF_KEY_CONTAINER_SIZE 313
/* Size of the output buffer of CF_PTOP: 60 bytes of signature text and a NUL. */
#define CF_SIGNATURE_TEXT_SIZE 61
/* A signature record in signed data: the opening marker and a signature text. */
#define CF_SIGNATURE_RECORD_SIZE 64
/* The 4 bytes that open a signature record: CR, LF, ';' and a space. */
#define CF_RECORD_OPENING_MARKER "\r\n; "

/*
 * CF_HB: the digest of a memory block.
 *
 *   data   the bytes to digest, any content; not null
 *   count  how many, 1 to 2^31 - 1
 *   out    a buffer of at least CF_DIGEST_TEXT_SIZE (65) bytes
 *
 * Writes 64 upper-case hexadecimal digits and a NUL: the 20 bytes of the
 * digest (SHA-0, each of its five words least significant byte first) as 40
 * digits, then 24 "0" digits. Returns 1.
 *
 * Returns 0, with out left as it was, for: a null data or out, a count of 0,
 * a count of 2^31 or more, and (Windows only, see A BAD POINTER) an access
 * fault while reading data. On Windows a fault while writing out also gives
 * 0, and leaves what was written before it.
 *
 *   char digest[CF_DIGEST_TEXT_SIZE];
 *   if (CF_HB("abc", 3, digest))
 *     puts(digest);
 *   prints A9B864015E2ACD14FFF7C474974D2C0880F8EDF1000000000000000000000000
 */
CF_API int CF_CALL CF_HB(const void* data, unsigned int count, char* out);

/*
 * CF_PTOP1: the digest of a NUL-terminated text.
 *
 *   text   the text; null or empty selects the built-in default text "]~-~["
 *   out    a buffer of at least CF_DIGEST_TEXT_SIZE (65) bytes
 *
 * Writes the same 64 digits and NUL as CF_HB over the text's characters
 * (without the NUL). A text of any length is digested whole, and before out
 * is written, so out may be the text's own buffer: CF_PTOP1(buf, buf) with
 * buf of CF_DIGEST_TEXT_SIZE bytes or more. Returns 1.
 *
 * Returns 0 for a null out (nothing written). Every other failure leaves the
 * empty string in out: on Windows, an access fault while reading the text
 * (see A BAD POINTER).
 *
 *   char digest[CF_DIGEST_TEXT_SIZE];
 *   CF_PTOP1(NULL, digest);      the digest of "]~-~["
 *   CF_PTOP1("abc", digest);     the same 64 digits as CF_HB("abc", 3, ...)
 */
CF_API int CF_CALL CF_PTOP1(const char* text, char* out);

/*
 * CF_PTOP: the detached signature text of a text.
 *
 *   container  the CF_KEY_CONTAINER_SIZE (313) bytes of a private key
 *              container, as `cfcrypt keygen` writes it; only read
 *   text       the NUL-terminated text to sign, of any length; null or
 *              empty selects the default text "]~-~["
 *   out        the address of the caller's pointer to a buffer of at least
 *              CF_SIGNATURE_TEXT_SIZE (61) bytes. CF_PTOP reads *out and
 *              writes into the buffer it points at; it never changes the
 *              pointer itself, and never allocates.
 *
 * Writes the 60-byte signature text and a NUL into *out: the key id (the
 * first 22 bytes of the key's holder name), 36 characters of signature
 * (letters, digits, '+', '/') and the two bytes 0xAD 0xAD. A holder name
 * with a NUL among its first 22 bytes gives a shorter text, ending there;
 * `cfcrypt keygen` makes no such names. Returns 1. Every call draws a new
 * nonce, so two signatures of one text differ; both verify.
 *
 * Returns 0, with the buffer not written, for: a null container, out or
 * *out; a container that does not load, because it is damaged or not a
 * container (wrong label, an issuer block whose seal, label or check fails,
 * a private length above 32), its key flags forbid signing, its check value
 * is not 0, its end of validity is past or less than a month ahead (see THE
 * VALIDITY RULE), or today's date cannot be read; and no memory for the key.
 * The library's copy of the key is wiped on every path.
 *
 *   unsigned char container[CF_KEY_CONTAINER_SIZE];   read from a .key file
 *   char signature[CF_SIGNATURE_TEXT_SIZE];
 *   char* place = signature;
 *   if (CF_PTOP(container, "Hello, world", &place))
 *     fwrite(signature, 1, strlen(signature), stdout);
 *   memset(container, 0, sizeof container);   it holds the private key
 *
 * Signed data from it: see SIGNED DATA above.
 */
CF_API int CF_CALL CF_PTOP(const void* container, const char* text, char** out);

/*
 * CF_CFS: the check of a signed file against the built-in key.
 *
 *   path  the NUL-terminated path of the file. On Windows it is an ANSI
 *         path, in the process's ANSI code page (the DLL calls CreateFileA;
 *         the OEM code page after SetFileApisToOEM): a name that the code
 *         page cannot spell cannot be checked. On Linux it is the bytes of
 *         the path as open(2) takes them.
 *
 * Returns 1 when the file is signed data (see SIGNED DATA) whose record of
 * the library's built-in verification key, the one nearest the end, carries
 * a valid signature of the content. Records of other keys are passed over.
 *
 * Returns 0 for: a null path; a file that does not exist, cannot be opened
 * (access denied; on Linux also anything but a regular file) or cannot be
 * read whole; a file of 2 GiB or more, or one that changes size while it is
 * checked; an empty file; a file without a record, or without one of the
 * built-in key among the 20 nearest its end; a record of that key whose
 * signature does not check out (also when an older record of it would); and
 * no memory for the check.
 *
 * The file is read in pieces, so the memory the check takes does not grow
 * with the file; the time is one pass of the digest over it.
 *
 *   if (CF_CFS("update.bin")) install_update();
 */
CF_API int CF_CALL CF_CFS(const char* path);

#ifdef __cplusplus
}
#endif

#endif /* CFCRYPT_H */
