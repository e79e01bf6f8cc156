// Lint rules of the page, its tests and the build tools: the recommended set, with unused
// arguments and caught errors allowed when their names start with "_".
import js from '@eslint/js';
import globals from 'globals';

const unused = [
  'error',
  { argsIgnorePattern: '^_', caughtErrorsIgnorePattern: '^_', varsIgnorePattern: '^_' },
];

export default [
  js.configs.recommended,
  {
    files: ['app/**/*.js'],
    ignores: ['app/bridge/**'],
    languageOptions: {
      sourceType: 'module',
      globals: { ...globals.browser, storageReady: 'readonly', hostStorage: 'readonly' },
    },
    rules: { 'no-unused-vars': unused },
  },
  {
    // The storage bridge is a classic script; its top-level names are the page's globals.
    files: ['app/bridge/**/*.js'],
    languageOptions: { sourceType: 'script', globals: { ...globals.browser } },
    rules: {
      'no-unused-vars': [
        'error',
        { ...unused[1], varsIgnorePattern: '^(storageCache|storageReady|hostStorage)$' },
      ],
    },
  },
  {
    files: ['tests/page/**/*.mjs', 'tools/**/*.mjs', 'eslint.config.js'],
    languageOptions: {
      sourceType: 'module',
      globals: {
        ...globals.node,
        // Callbacks handed to page.evaluate run in the page.
        ...globals.browser,
        storageReady: 'readonly',
        hostStorage: 'readonly',
        storageCache: 'readonly',
      },
    },
    // Unused helpers in a test file are reported but do not fail the run.
    rules: { 'no-unused-vars': ['warn', unused[1]] },
  },
];
