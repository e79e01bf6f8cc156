// The text a reader sees in a stored body, read from its markup, and the folding the body search
// compares in. Pure functions, run in Node.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { foldText, occurrences, readerText } from '../../app/util/reader-text.js';

const PICTURE =
  '<span class="media-block" contenteditable="false"><img class="media-resizable" ' +
  'src="data:image/jpeg;base64,/9j/4AAQ>span<class" style="width: 320px;"></span>\u200b';

test('reader text: the characters of the body, none of its markup', () => {
  const cases = [
    {
      name: 'inline formatting joins',
      html: '我们今天去<b>北</b>京大学',
      want: '我们今天去北京大学',
    },
    { name: 'blocks break the line', html: '<div>北</div><div>京</div>', want: '\n北\n\n京\n' },
    { name: 'line break and picture', html: 'a<br>b' + PICTURE + 'c', want: 'a\nb\n\u200bc' },
    {
      name: 'attribute values, quoted > included',
      html: '<span class="x" title=\'a>b\' style="color: red">t</span>',
      want: 't',
    },
    {
      name: 'character references',
      html: 'A &amp; B &lt;i&gt; &quot;q&quot; &#x41;&#66;&nbsp;&copy; &bogus; &amp',
      want: 'A & B <i> "q" AB\u00A0\u00A9 &bogus; &',
    },
    { name: 'reference out of range', html: '&#0;&#x110000;', want: '\uFFFD\uFFFD' },
    {
      name: 'comments, scripts, styles, templates',
      html: 'a<!-- <b>no</b> --><script>var s = "</div>";</script><style>p{}</style><template><p>t</p></template>b',
      want: 'ab',
    },
    { name: 'a < that opens no tag', html: '1 < 2 <3', want: '1 < 2 <3' },
    { name: 'white space as typed', html: 'a  b\n\tc', want: 'a  b\n\tc' },
    {
      name: 'table cells apart',
      html: '<table><tr><td>a</td><td>b</td></tr></table>',
      want: '\n\n\na\n\nb\n\n\n',
    },
    { name: 'unterminated tag', html: 'text<span class="x', want: 'text' },
    { name: 'empty and missing', html: '', want: '' },
  ];
  for (const c of cases) assert.equal(readerText(c.html), c.want, c.name);
  assert.equal(readerText(/** @type {any} */ (undefined)), '');
});

test('folding: letter case and full-width letters and digits, one character for one', () => {
  const cases = [
    ['ＡＢＣ１', 'abc1'],
    ['ａｂｃ９', 'abc9'],
    ['AbC', 'abc'],
    ['北京大学', '北京大学'],
    ['a\u00A0b', 'a b'],
    ['ΟΔΟΣ', 'οδοσ'],
    // Punctuation and the ideographic space keep their width; only letters and digits fold.
    ['，！\u3000', '，！\u3000'],
    // A character whose lower case has another length stays as it is.
    ['İx', 'İx'],
  ];
  for (const [text, want] of cases) {
    const folded = foldText(text);
    assert.equal(folded, want, text);
    assert.equal(folded.length, text.length, `${text}: positions stay`);
  }
  assert.deepEqual(occurrences('aaaa', 'aa'), [0, 2]);
  assert.deepEqual(occurrences('abc', 'x'), []);
});
