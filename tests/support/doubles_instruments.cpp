// In place of the family entry points and init_instr of
// src/instruments/families.cpp: the executive's tests reach no instrument.
#include "doubles.h"
#include "instruments/families.h"

namespace vrx {

namespace {

int family(const char* name, const char* command, int unit)
{
    note(std::string(name) + std::to_string(unit) + " " + command);
    return doubles().family ? doubles().family(name, command, unit) : 0;
}

}  // namespace

int Dm(const char* c, double* r, int u) { *r = 0.0; return family("Dm", c, u); }
int Dc(const char* c, double* r, int u) { *r = 0.0; return family("Dc", c, u); }
int Sc(const char* c, double* r, int u) { *r = 0.0; return family("Sc", c, u); }
int Sg(const char* c, int u) { return family("Sg", c, u); }
int Fg(const char* c, int u) { return family("Fg", c, u); }
int Ps(const char* c, int u) { return family("Ps", c, u); }
int Atten(const char* c, int u) { return family("Atten", c, u); }
int Rt(const char* c, int u) { return family("Rt", c, u); }
int Cg(const char* c, int u) { return family("Cg", c, u); }
int Driver(const char* c, char*, int u) { return family("Driver", c, u); }

// Every instrument is there: the executive's tests reach none.
int instrument_declared(std::string_view, int) { return 1; }

int init_instr()
{
    note("init_instr");
    return doubles().init_instr ? doubles().init_instr() : 0;
}

}  // namespace vrx
