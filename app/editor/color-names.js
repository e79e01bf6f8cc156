// The names of the text colours, as a screen reader and a tooltip say them: a swatch is a
// coloured circle, and its hex code means nothing to the ear.

/** @type {Readonly<Record<string, string>>} */
export const COLOR_NAMES = Object.freeze({
  '#757575': '灰色',
  '#ffffff': '白色',
  '#212121': '黑色',
  '#e53935': '红色',
  '#f48fb1': '粉红色',
  '#ab47bc': '紫色',
  '#7e57c2': '深紫色',
  '#3f51b5': '靛蓝色',
  '#29b6f6': '天蓝色',
  '#00bcd4': '青色',
  '#66bb6a': '绿色',
  '#ffeb3b': '黄色',
  '#ffa726': '橙色',
  '#ff7043': '橘红色',
  '#8d6e63': '棕色',
  '#26c6da': '浅青色',
  '#ec407a': '玫红色',
  '#5c6bc0': '蓝紫色',
  '#263238': '深蓝灰色',
});

/**
 * The name of a colour of the colour table; an unknown colour keeps its code.
 * @param {string} color
 */
export function colorName(color) {
  return COLOR_NAMES[color.toLowerCase()] ?? color;
}
