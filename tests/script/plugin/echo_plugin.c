/* A native plug-in for the callnative tests: Echo answers "echo:" and its text, Nothing
 * answers null. Built once with Delete and once without it. */
#include <stdlib.h>
#include <string.h>

const char* Echo(const char* text)
{
#ifdef NO_DELETE
    /* Nobody could free it: a fixed answer. */
    (void)text;
    return "echo:fixed";
#else
    size_t length = strlen(text);
    char* answer = malloc(length + 6);
    if (!answer)
        return NULL;
    memcpy(answer, "echo:", 5);
    memcpy(answer + 5, text, length + 1);
    return answer;
#endif
}

const char* Nothing(const char* text)
{
    (void)text;
    return NULL;
}

#ifndef NO_DELETE
void Delete(const char* answer)
{
    free((void*)answer);
}
#endif
