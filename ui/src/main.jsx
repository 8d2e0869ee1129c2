import { render } from 'solid-js/web';
import './styles.css';
import { App } from './App.jsx';

render(() => <App />, document.getElementById('root'));
