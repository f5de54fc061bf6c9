/*
 * ZUNTAK: the host runtime's log function, as the driver imports it.
 *
 * err(level, format, ...) formats a message in the style of printf and hands
 * it to the installed log handler.  Without a handler (or after installing a
 * null one) each message goes to stderr with its level.
 */
#ifndef VUREV_ZUNTAK_H
#define VUREV_ZUNTAK_H

#if defined(_WIN32)
#if defined(ZUNTAK_BUILDING)
#define ZUNTAK_API __declspec(dllexport)
#else
#define ZUNTAK_API __declspec(dllimport)
#endif
#else
#define ZUNTAK_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef void (*ZuntakLogHandler)(int level, const char *text, void *context);

ZUNTAK_API int err(int level, const char *format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;

ZUNTAK_API void zuntak_set_log_handler(ZuntakLogHandler handler, void *context);

#ifdef __cplusplus
}
#endif

#endif /* VUREV_ZUNTAK_H */
