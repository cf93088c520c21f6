// Writes an MSDF font atlas (NAME.png) and its description (NAME.json, the
// BMFont JSON layout) for the printable ASCII characters of a TrueType font,
// with the msdf-bmfont-xml package that scripts/setup.sh installs.
// Usage: node scripts/msdf_atlas.js FONT.ttf OUT_DIR NAME
const fs = require('fs');
const path = require('path');
const generate = require('msdf-bmfont-xml');

const [font, outDir, name] = process.argv.slice(2);
if (!font || !outDir || !name) {
  console.error('usage: node msdf_atlas.js FONT.ttf OUT_DIR NAME');
  process.exit(2);
}
let charset = '';
for (let c = 32; c < 127; c++) charset += String.fromCharCode(c);
const options = {
  outputType: 'json', fontSize: 48, distanceRange: 4, textureSize: [512, 512],
  charset, filename: name, smartSize: true,
};
generate(fs.readFileSync(font), options, (err, textures, result) => {
  if (err || !textures || textures.length !== 1) {
    console.error('[msdf-atlas] failed:', err || 'the atlas needs more than one page');
    process.exit(1);
  }
  fs.mkdirSync(outDir, { recursive: true });
  // Written under temporary names and renamed, so a reader never sees half a pair.
  const png = path.join(outDir, name + '.png'), json = path.join(outDir, name + '.json');
  fs.writeFileSync(png + '.tmp', textures[0].texture);
  fs.writeFileSync(json + '.tmp', result.data);
  fs.renameSync(png + '.tmp', png);
  fs.renameSync(json + '.tmp', json);
  console.log('[msdf-atlas] wrote ' + json + ' and ' + png);
});
