// KESTA: the engine table (see engine_table.h).
#include "state/engine_table.h"

#include <cstdio>

#include "core/log.h"
#include "state/layer_release.h"

namespace {

// Keeps the registered engine rows in a fixed array of pointers and forwards each engine-wide call
// to the rows that fill in the matching entry. Rows are visited in registration order, which also
// decides which row wins a type lookup and where each row's uniforms start in the flat location
// list. s_count bounds the loops, so slots past it are not read. engineInitAll reaches only the
// rows present when it runs, so registration has to come first.
const EngineModule* s_rows[ENGINE_TABLE_CAPACITY];
int s_count = 0;

bool draws(const EngineModule& row, int type)
{
    for (int k = 0; k < row.typeCount; k++)
        if (row.types[k] == type)
            return true;
    return false;
}

} // namespace

bool engineRegister(const EngineModule* row)
{
    if (!row)
        return false;
    // Compares addresses, not contents: two different rows may list the same type, and
    // engineForType then returns the one registered first.
    for (int k = 0; k < s_count; k++)
        if (s_rows[k] == row)
            return false;
    if (s_count >= ENGINE_TABLE_CAPACITY) {
        logWarn(LOG_CH_ENGINES, "[Engines] Table full: %s not registered\n", row->name ? row->name : "?");
        return false;
    }
    // The sum includes the new row before the table is touched, so a refusal changes nothing. With
    // the limit of 8 and 7 uniforms in use, a row with 1 fits, while a row with 2 makes 9 and is
    // refused.
    int uniforms = row->uniformCount;
    for (int k = 0; k < s_count; k++)
        uniforms += s_rows[k]->uniformCount;
    if (uniforms > ENGINE_UNIFORM_CAPACITY) {
        logWarn(LOG_CH_ENGINES, "[Engines] Too many engine uniforms: %s not registered\n", row->name ? row->name : "?");
        return false;
    }
    s_rows[s_count++] = row;
    return true;
}

// Only forgets the rows; no shutdown entry is called.
void engineTableClear() { s_count = 0; }

int engineCount() { return s_count; }

const EngineModule* engineAt(int k) { return k >= 0 && k < s_count ? s_rows[k] : nullptr; }

const EngineModule* engineForType(int type)
{
    for (int k = 0; k < s_count; k++)
        if (draws(*s_rows[k], type))
            return s_rows[k];
    return nullptr;
}

void engineInitAll()
{
    for (int k = 0; k < s_count; k++)
        if (s_rows[k]->init)
            s_rows[k]->init();
}

void engineShutdownAll()
{
    for (int k = 0; k < s_count; k++)
        if (s_rows[k]->shutdown)
            s_rows[k]->shutdown();
}

void engineFreshLayer(int layer)
{
    for (int k = 0; k < s_count; k++)
        if (s_rows[k]->freshLayer)
            s_rows[k]->freshLayer(layer);
}

void engineResetLayer(int layer, int type)
{
    const EngineModule* row = engineForType(type);
    if (row && row->resetLayer)
        row->resetLayer(layer);
}

void engineReleaseLayer(int layer, int type, unsigned parts)
{
    for (int k = 0; k < s_count; k++) {
        const EngineModule& row = *s_rows[k];
        unsigned p = row.releaseParts & parts;
        // The engine bit is cleared alone, so a row that owns a media part as well still gets that
        // part.
        if ((p & LAYER_RELEASE_ENGINES) && !draws(row, type) && !(row.holdsLayer && row.holdsLayer(layer)))
            p &= ~(unsigned)LAYER_RELEASE_ENGINES;
        if (p && row.releaseLayer)
            row.releaseLayer(layer, p);
    }
}

void engineLoadMedia(int layer, unsigned part, const char* path)
{
    // Stops at the first row that both owns the part and has a loader.
    for (int k = 0; k < s_count; k++)
        if ((s_rows[k]->releaseParts & part) && s_rows[k]->loadMedia) {
            s_rows[k]->loadMedia(layer, part, path);
            return;
        }
}

void engineFrameBegin(const EngineFrame& frame)
{
    for (int k = 0; k < s_count; k++)
        if (s_rows[k]->frameBegin)
            s_rows[k]->frameBegin(frame);
}

void enginePreRender(const EngineFrame& frame)
{
    for (int k = 0; k < s_count; k++)
        if (s_rows[k]->preRender)
            s_rows[k]->preRender(frame);
}

void engineBindMain()
{
    for (int k = 0; k < s_count; k++)
        if (s_rows[k]->bindMain)
            s_rows[k]->bindMain();
}

const char* engineUniformName(int k)
{
    for (int r = 0; r < s_count && k >= 0; r++) {
        if (k < s_rows[r]->uniformCount)
            return s_rows[r]->uniforms[k];
        // Makes k relative to the next row: with rows of 2 and 3 uniforms, k = 3 becomes 1, the
        // second row's second name.
        k -= s_rows[r]->uniformCount;
    }
    return nullptr;
}

void engineBindProgram(unsigned program, int layerCount, const int* locations)
{
    int at = 0;
    for (int k = 0; k < s_count; k++) {
        if (s_rows[k]->bindProgram)
            s_rows[k]->bindProgram(program, layerCount, locations + at);
        // Advances even for a row without bindProgram, or later rows would read locations that are
        // not theirs.
        at += s_rows[k]->uniformCount;
    }
}

void engineBindBatch(unsigned program, int pass, int first, int last)
{
    for (int k = 0; k < s_count; k++)
        if (s_rows[k]->bindBatch)
            s_rows[k]->bindBatch(program, pass, first, last);
}

void enginePostRender(const EngineFrame& frame)
{
    for (int k = 0; k < s_count; k++)
        if (s_rows[k]->postRender)
            s_rows[k]->postRender(frame);
}

bool engineReadsFrame()
{
    for (int k = 0; k < s_count; k++)
        if (s_rows[k]->readsFrame && s_rows[k]->readsFrame())
            return true;
    return false;
}
