// Preloaded into the program under test: libraries stay loaded until the
// process ends. The GL driver that Mesa unloads at exit would otherwise leave
// what its globals still point at reported as leaked, by no library that
// could be named.
extern "C" int dlclose(void*)
{
    return 0;
}
