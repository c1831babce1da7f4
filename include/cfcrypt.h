/*
 * cfcrypt: digests, text signatures and signed-file checks for host programs.
 *
 * Four functions, exported by their plain names with C linkage and the cdecl
 * calling convention (the caller removes the arguments). Each returns 1 on
 * success and 0 on failure, writes its result into memory the caller owns,
 * and never hands the caller memory to free. No exception crosses any of them.
 * All four may be called from any number of threads at once.
 */
#ifndef CFCRYPT_H
#define CFCRYPT_H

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

/*
 * CF_HB: digest of a memory block.
 *   data   bytes to digest (any content), not null
 *   count  number of bytes, 1 to 2^31 - 1
 *   out    buffer of at least CF_DIGEST_TEXT_SIZE bytes
 * Writes 64 upper-case hexadecimal digits and a NUL: the 20 digest bytes as
 * 40 digits followed by 24 "0" digits. Returns 1, or 0 for a null pointer,
 * a count of 0 or of 2^31 and more (out is then left untouched), or a fault
 * while reading data.
 */
CF_API int CF_CALL CF_HB(const void* data, unsigned int count, char* out);

/*
 * CF_PTOP1: digest of a NUL-terminated text.
 *   text   the text; null or empty selects the built-in default text "]~-~["
 *   out    buffer of at least CF_DIGEST_TEXT_SIZE bytes
 * Writes the same 64 digits as CF_HB over the text's characters (without the
 * NUL). A text of any length is digested whole. Returns 1, or 0 for a null
 * out or a fault while reading the text (out then holds the empty string).
 */
CF_API int CF_CALL CF_PTOP1(const char* text, char* out);

/*
 * CF_PTOP: detached signature of a text.
 *   container  the 313-byte private key container
 *   text       NUL-terminated text to sign; null or empty selects "]~-~["
 *   out        address of the caller's pointer to a buffer of at least
 *              CF_SIGNATURE_TEXT_SIZE bytes
 * Writes the 60-byte signature text (22 bytes of key id, 36 characters of
 * signature, two bytes 0xAD) and a NUL. Returns 1, or 0 when the container
 * does not load (malformed, refused, or expired) or an argument is missing;
 * *out is then not written.
 */
CF_API int CF_CALL CF_PTOP(const void* container, const char* text, char** out);

/*
 * CF_CFS: check a signed file.
 *   path  NUL-terminated path of the file
 * Returns 1 when the file ends with a valid signature record of the library's
 * built-in verification key, else 0 (no path, unreadable file, no record,
 * bad signature). Files of 2 GiB or more give 0, and so does a file that
 * changes size while it is checked. The file is read in pieces: the memory
 * the check takes does not grow with the file.
 */
CF_API int CF_CALL CF_CFS(const char* path);

#ifdef __cplusplus
}
#endif

#endif /* CFCRYPT_H */
