// Opens the note `id` (at `index` in the store) from the list, as a user does: the list is
// scrolled to its row (a long list draws only the rows around the view) and the row clicked.
// Resolves true once the frame after the click is drawn, false when no such row came. Both
// benchmarks evaluate this one expression in the page.
async ({ id, index }) => {
  const list = document.getElementById('fileList');
  const frame = () => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
  const find = () => list.querySelector(`.file-item[data-id="${id}"]`);
  const rowH = list.querySelector('.file-item').offsetHeight;
  list.scrollTop = Math.max(0, index * rowH - list.clientHeight / 2);
  for (let i = 0; i < 20 && !find(); i++) await frame();
  const row = find();
  if (!row) return false;
  row.click();
  await frame();
  return true;
};
